# Reads one message (standard input) with Python's own MIME parser and
# prints what the mail tests compare, as JSON: the decoded header fields and
# the tree of parts with their types, names, charsets, transfer encodings and
# decoded bytes (Base64).
import base64, email, json, sys
from email import policy

def describe(part):
    node = {"type": part.get_content_type(), "encoding": str(part.get("Content-Transfer-Encoding", "")).lower()}
    if part.is_multipart():
        node["parts"] = [describe(p) for p in part.iter_parts()]
    else:
        name = part.get_filename()
        if name is not None:
            node["filename"] = name
        node["charset"] = part.get_content_charset() or ""
        node["data"] = base64.b64encode(part.get_payload(decode=True) or b"").decode()
    return node

msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
headers = {}
for key in msg.keys():
    headers.setdefault(key.lower(), [str(v) for v in msg.get_all(key)])
print(json.dumps({"headers": headers, "body": describe(msg)}))
