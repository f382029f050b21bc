/*
 * Names threads through pthreads, compares connect errors with errno's code and leaves
 * certificates to the system.
 */
#include <pthread.h>

#include <cerrno>

#include "System.h"

namespace zorvi::audio {

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool IsConnectionRefused(long osError) { return osError == ECONNREFUSED; }

const char* TrustedCertificatesFile() { return nullptr; }

}  // namespace zorvi::audio
