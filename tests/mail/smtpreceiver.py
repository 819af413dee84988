# A mail receiver for the tests: SMTP with STARTTLS and AUTH on a loopback
# port; keeps every message as <n>.eml with its envelope in <n>.json.
import asyncio, json, os, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

folder, port, cert, key, user, password = sys.argv[1:7]
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
count = 0

# The envelope's command lines as the client wrote them ("MAIL FROM:<a>",
# "RCPT TO:<b>"), kept beside what the receiver made of them.
class LineKeeper(SMTP):
    async def smtp_MAIL(self, arg):
        self.envelope.lines = ["MAIL " + (arg or "")]
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        if not hasattr(self.envelope, "lines"):
            self.envelope.lines = []
        self.envelope.lines.append("RCPT " + (arg or ""))
        await super().smtp_RCPT(arg)

class Lines(Controller):
    def factory(self):
        return LineKeeper(self.handler, **self.SMTP_kwargs)

class Keeper:
    # Recipients whose name begins with "refused" are refused, as a server
    # refuses an unknown mailbox.
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].startswith("refused"):
            return "550 5.1.1 Mailbox unavailable: %s" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    # A message whose subject begins with "Held" is kept, but answered only
    # when its sender hangs up (or after a minute): the sender stops
    # between handing the message over and hearing that it went.
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        content = envelope.original_content or envelope.content
        with open(os.path.join(folder, "%d.eml" % count), "wb") as f:
            f.write(content)
        with open(os.path.join(folder, "%d.json" % count), "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "lines": getattr(envelope, "lines", [])}, f)
        if b"\nSubject: Held" in content:
            for _ in range(1200):
                if server.transport is None or server.transport.is_closing():
                    break
                await asyncio.sleep(0.05)
        return "250 OK"

def check(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
    return AuthResult(success=ok)

controller = Lines(Keeper(), hostname="127.0.0.1", port=int(port), tls_context=context,
                        require_starttls=True, auth_required=True, auth_require_tls=True,
                        authenticator=check)
controller.start()
print("ready", flush=True)
try:
    sys.stdin.read()
finally:
    controller.stop()
