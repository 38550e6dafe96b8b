"""A throwaway certificate authority and one server certificate for every test host."""

import subprocess
from dataclasses import dataclass
from pathlib import Path

VALID_DAYS = "30"


@dataclass(frozen=True)
class Certificates:
    ca: Path
    server_certificate: Path
    server_key: Path

    @classmethod
    def in_directory(cls, directory: Path) -> "Certificates":
        return cls(directory / "ca.crt", directory / "server.crt", directory / "server.key")


def make_certificates(directory: Path, hosts: tuple[str, ...]) -> Certificates:
    made = Certificates.in_directory(directory)
    ca_key = directory / "ca.key"
    request = directory / "server.csr"
    extensions = directory / "server.ext"
    extensions.write_text(
        "basicConstraints = critical, CA:FALSE\n"
        "keyUsage = critical, digitalSignature\n"
        "extendedKeyUsage = serverAuth\n"
        f"subjectAltName = {', '.join('DNS:' + host for host in hosts)}\n"
    )
    p256 = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *p256, "-keyout", ca_key, "-out", made.ca, "-days", VALID_DAYS,
             "-subj", "/CN=Quorbit end-to-end test CA",
             "-addext", "basicConstraints = critical, CA:TRUE",
             "-addext", "keyUsage = critical, keyCertSign, cRLSign")
    _openssl("req", "-new", *p256, "-keyout", made.server_key, "-out", request,
             "-subj", f"/CN={hosts[0]}")
    _openssl("x509", "-req", "-in", request, "-CA", made.ca, "-CAkey", ca_key,
             "-CAcreateserial", "-out", made.server_certificate, "-days", VALID_DAYS,
             "-extfile", extensions)
    return made


def _openssl(*arguments: object) -> None:
    subprocess.run(["openssl", *map(str, arguments)], check=True, capture_output=True)
