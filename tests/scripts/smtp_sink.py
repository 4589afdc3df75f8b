"""A loopback SMTP server for the tests of mail notifications: Debian's python3-aiosmtpd (or
Python's own smtpd where it is still there), so that what arrives was read by a server that is
not ours. Prints its port, then writes each message it takes to DIR/NNN.json as the email package
reads it: envelope, subject, body and attachments; the login it was given, if any, too.

usage: smtp_sink.py DIR [USER PASSWORD]
"""
import email
import email.policy
import json
import os
import socket
import sys
import threading

out = sys.argv[1]
login = tuple(sys.argv[2:4]) if len(sys.argv) >= 4 else None
count = 0
lock = threading.Lock()


def keep(mail_from, rcpt_tos, data, user):
    global count
    message = email.message_from_bytes(data, policy=email.policy.default)
    body = message.get_body(preferencelist=("plain",))
    attachments = [
        {"type": part.get_content_type(), "size": len(part.get_payload(decode=True) or b"")}
        for part in message.iter_attachments()
    ]
    record = {
        "from": mail_from,
        "to": rcpt_tos,
        "header_to": str(message["To"]),
        "subject": str(message["Subject"]),
        "date": str(message["Date"]),
        "body": body.get_content() if body else "",
        "attachments": attachments,
        "user": user,
        "raw": data.decode("utf-8", "replace"),
    }
    with lock:
        count += 1
        name = os.path.join(out, "%03d.json" % count)
    with open(name + ".part", "w", encoding="utf-8") as f:
        json.dump(record, f, ensure_ascii=False)
    os.rename(name + ".part", name)


probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()

try:
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult

    class Sink:
        async def handle_DATA(self, server, session, envelope):
            user = session.auth_data.login.decode() if session.auth_data else None
            keep(envelope.mail_from, envelope.rcpt_tos, envelope.original_content, user)
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = login is not None and (auth_data.login.decode(), auth_data.password.decode()) == login
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    extra = {"authenticator": authenticator, "auth_require_tls": False} if login else {}
    controller = Controller(Sink(), hostname="127.0.0.1", port=port, **extra)
    controller.start()
except ImportError:
    import asyncore
    import smtpd

    class OldSink(smtpd.SMTPServer):
        def process_message(self, peer, mailfrom, rcpttos, data, **kwargs):
            keep(mailfrom, rcpttos, data, None)

    OldSink(("127.0.0.1", port), None, decode_data=False)
    threading.Thread(target=asyncore.loop, daemon=True).start()

print(port, flush=True)
threading.Event().wait()
