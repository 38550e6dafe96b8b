/* Asks the compositor for an xdg-activation token and prints it, as a notification server or a
 * tray host does before it hands a click over to the application:
 *
 *   activation-token
 *
 * The token names no seat and no input event, so the compositor does not tie it to one: it lets
 * the application that gets it come to the front. */

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

static struct xdg_activation_v1 *activation;
static char *token_text;

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
  }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void on_done(void *data, struct xdg_activation_token_v1 *token, const char *text) {
  (void)data;
  (void)token;
  token_text = strdup(text);
}

static const struct xdg_activation_token_v1_listener token_listener = {on_done};

int main(void) {
  struct wl_display *display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "activation-token: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (activation == NULL) {
    fprintf(stderr, "activation-token: the compositor has no xdg_activation_v1\n");
    return 1;
  }
  struct xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(token, &token_listener, NULL);
  xdg_activation_token_v1_commit(token);
  while (token_text == NULL && wl_display_dispatch(display) != -1) {
  }
  if (token_text == NULL) {
    fprintf(stderr, "activation-token: the compositor gave no token\n");
    return 1;
  }
  // The compositor forgets the token when the client that asked for it goes: stay until the
  // caller has handed it over and closes standard input.
  printf("%s\n", token_text);
  fflush(stdout);
  char rest[64];
  while (fgets(rest, sizeof rest, stdin) != NULL) {
  }
  xdg_activation_token_v1_destroy(token);
  wl_display_disconnect(display);
  return 0;
}
