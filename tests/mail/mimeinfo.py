# Reads one message (standard input) with Python's own MIME parser and
# prints what the mail tests compare, as JSON: the decoded header fields,
# the tree of parts with their types, names, charsets, transfer encodings,
# header fields as written and decoded bytes (Base64), the body text a
# reader shows and its list of attachments (a message sent as a part with
# that message's subject).
import base64, email, json, sys
from email import policy

def describe(part):
    node = {"type": part.get_content_type(), "encoding": str(part.get("Content-Transfer-Encoding", "")).lower(),
            "fields": [[k.lower(), v] for k, v in part.raw_items()]}
    if part.is_multipart():
        node["parts"] = [describe(p) for p in part.iter_parts()]
    else:
        name = part.get_filename()
        if name is not None:
            node["filename"] = name
        node["charset"] = part.get_content_charset() or ""
        node["data"] = base64.b64encode(part.get_payload(decode=True) or b"").decode()
    return node

def text_of(msg):
    body = msg.get_body(preferencelist=("html", "plain"))
    if body is not None:
        return body.get_content()
    # A multipart Python could not split keeps its text as it is.
    payload = msg.get_payload()
    return payload if isinstance(payload, str) else ""

def attachment(part):
    node = {"type": part.get_content_type(), "filename": part.get_filename() or ""}
    if part.get_content_type() == "message/rfc822":
        node["subject"] = str(part.get_payload(0).get("subject", ""))
    return node

msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
headers = {}
for key in msg.keys():
    headers.setdefault(key.lower(), [str(v) for v in msg.get_all(key)])
print(json.dumps({"headers": headers, "body": describe(msg), "text": text_of(msg),
                  "attachments": [attachment(a) for a in msg.iter_attachments()]}))
