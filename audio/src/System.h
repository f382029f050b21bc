// The few calls of the operating system that the engine's general code makes, one file per
// platform (System_linux.cpp, System_windows.cpp).
#pragma once

namespace zorvi::audio {

// Names the calling thread, so that a profiler or a debugger tells the stages apart.
void NameThisThread(const char* name);

// The socket error libcurl reports for a failed connect (CURLINFO_OS_ERRNO) says that the
// host answered and refused: errno's ECONNREFUSED here, WSAECONNREFUSED on Windows.
bool IsConnectionRefused(long osError);

// A PEM file of the certificates to trust in place of the system's, or null for the system's
// own (OpenSSL's store on Linux, which honours SSL_CERT_FILE itself; the certificate store on
// Windows, where SSL_CERT_FILE names such a file as OpenSSL's programs read it).
const char* TrustedCertificatesFile();

}  // namespace zorvi::audio
