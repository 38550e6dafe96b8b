/* Preloaded into the program under test: a name lookup of one host (E2E_SLOW_HOST) waits
 * E2E_SLOW_SECONDS before it is answered, as when the network's name server stops answering.
 * Every other lookup goes straight to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int lookup(const char*, const char*, const struct addrinfo*, struct addrinfo**);

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** result) {
  lookup* next = (lookup*)dlsym(RTLD_NEXT, "getaddrinfo");
  const char* slow_host = getenv("E2E_SLOW_HOST");
  const char* seconds = getenv("E2E_SLOW_SECONDS");
  if (node != NULL && slow_host != NULL && seconds != NULL && strcmp(node, slow_host) == 0) {
    sleep((unsigned)atoi(seconds));
  }
  return next(node, service, hints, result);
}
