#!/usr/bin/env python3
"""A TLS front on 127.0.0.1 for tests: takes TLS connections with the certificate given and
passes each one's bytes both ways to a plain server on loopback (the local station, say).

    tls_front.py --cert CERT.pem --key KEY.pem --upstream PORT [--port N]
    tls_front.py --make-certificates DIR

Prints "Serving on https://127.0.0.1:PORT/" once it listens; stops when standard input closes.
--make-certificates writes a throw-away test CA (ca.pem) and server certificates into DIR:
good (for localhost and 127.0.0.1, from that CA), wrong-host (for wrong.example), expired (a
day past its end) and untrusted (from another CA, other-ca.pem), each NAME.pem with NAME.key.
"""
import argparse
import datetime
import ipaddress
import os
import socket
import ssl
import sys
import threading


def make_certificates(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec, rsa
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)

    def name(text):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    def write(base, key, cert):
        with open(os.path.join(folder, base + ".key"), "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM,
                                      serialization.PrivateFormat.TraditionalOpenSSL,
                                      serialization.NoEncryption()))
        with open(os.path.join(folder, base + ".pem"), "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))

    def authority(label):
        # The authorities sign with RSA: Wine's certificate chain engine takes an ECDSA
        # signature whose r or s is shorter than the curve (one in about 128) as invalid.
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        cert = (x509.CertificateBuilder().subject_name(name(label)).issuer_name(name(label))
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - day).not_valid_after(now + 30 * day)
                .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True,
                                             crl_sign=True, content_commitment=False,
                                             key_encipherment=False, data_encipherment=False,
                                             key_agreement=False, encipher_only=False,
                                             decipher_only=False), critical=True)
                .sign(key, hashes.SHA256()))
        return key, cert

    def server(ca_key, ca_cert, hosts, begin, end):
        key = ec.generate_private_key(ec.SECP256R1())
        names = [x509.IPAddress(ipaddress.ip_address(h)) if h[0].isdigit() else x509.DNSName(h)
                 for h in hosts]
        cert = (x509.CertificateBuilder().subject_name(name(hosts[0]))
                .issuer_name(ca_cert.subject).public_key(key.public_key())
                .serial_number(x509.random_serial_number())
                .not_valid_before(begin).not_valid_after(end)
                .add_extension(x509.SubjectAlternativeName(names), critical=False)
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                               critical=False)
                .sign(ca_key, hashes.SHA256()))
        return key, cert

    os.makedirs(folder, exist_ok=True)
    ca_key, ca_cert = authority("Zorvi test CA")
    other_key, other_cert = authority("Some other CA")
    write("ca", ca_key, ca_cert)
    write("other-ca", other_key, other_cert)
    local = ["localhost", "127.0.0.1"]
    write("good", *server(ca_key, ca_cert, local, now - day, now + 30 * day))
    write("wrong-host", *server(ca_key, ca_cert, ["wrong.example"], now - day, now + 30 * day))
    write("expired", *server(ca_key, ca_cert, local, now - 30 * day, now - day))
    write("untrusted", *server(other_key, other_cert, local, now - day, now + 30 * day))


def pipe(source, target):
    try:
        while True:
            data = source.recv(16384)
            if not data:
                break
            target.sendall(data)
    except OSError:  # either side went away
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, context, upstream):
    try:
        secure = context.wrap_socket(client, server_side=True)
    except (ssl.SSLError, OSError):  # a client that refused the certificate
        client.close()
        return
    try:
        plain = socket.create_connection(("127.0.0.1", upstream), timeout=10)
    except OSError:
        secure.close()
        return
    plain.settimeout(None)
    threading.Thread(target=pipe, args=(plain, secure), daemon=True).start()
    pipe(secure, plain)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--make-certificates", metavar="DIR")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--upstream", type=int)
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()
    if args.make_certificates:
        make_certificates(args.make_certificates)
        return 0
    if not (args.cert and args.key and args.upstream):
        p.error("--cert, --key and --upstream are needed")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print(f"Serving on https://127.0.0.1:{listener.getsockname()[1]}/", flush=True)

    def accept():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(client, context, args.upstream),
                             daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()  # until the test that started it ends
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
