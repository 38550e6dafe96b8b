/* A mouse for a wlroots compositor (sway), through the zwlr_virtual_pointer_v1 protocol:
 *
 *   virtual-pointer WIDTH HEIGHT
 *
 * WIDTH and HEIGHT are the extent of the compositor's layout. Each line on standard input, "X Y"
 * or "X Y BUTTON", moves the pointer to that place of the layout and clicks BUTTON there: 1
 * (left), 2 (middle) or 3 (right). Once the compositor has handled it, "done" goes to standard
 * output. The pointer lives as long as the program (until standard input ends): a seat whose
 * only pointer comes and goes tells its clients each time, and a click sent meanwhile is lost. */

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat *seat;
static struct zwlr_virtual_pointer_manager_v1 *manager;

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0) {
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static uint32_t now_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static int button_code(const char *button) {
  if (strcmp(button, "1") == 0) return BTN_LEFT;
  if (strcmp(button, "2") == 0) return BTN_MIDDLE;
  if (strcmp(button, "3") == 0) return BTN_RIGHT;
  return -1;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: virtual-pointer WIDTH HEIGHT\n");
    return 2;
  }
  const uint32_t width = (uint32_t)strtoul(argv[1], NULL, 10);
  const uint32_t height = (uint32_t)strtoul(argv[2], NULL, 10);

  struct wl_display *display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "virtual-pointer: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (manager == NULL) {
    fprintf(stderr, "virtual-pointer: the compositor has no zwlr_virtual_pointer_manager_v1\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1 *pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);

  char line[128];
  while (fgets(line, sizeof line, stdin) != NULL) {
    unsigned x = 0;
    unsigned y = 0;
    char button_name[8] = "";
    const int fields = sscanf(line, "%u %u %7s", &x, &y, button_name);
    const int button = fields == 3 ? button_code(button_name) : 0;
    if (fields < 2 || button < 0) {
      fprintf(stderr, "virtual-pointer: not X Y [BUTTON]: %s", line);
      return 2;
    }
    // From one pixel off, as a hand moves: a window that appeared under a resting pointer hears
    // of it only once it moves.
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x > 0 ? x - 1 : x + 1, y, width,
                                            height);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    // The window under the pointer hears of it entering before the button goes down.
    wl_display_roundtrip(display);
    if (button > 0) {
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), (uint32_t)button,
                                     WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      wl_display_roundtrip(display);
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), (uint32_t)button,
                                     WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
      wl_display_roundtrip(display);
    }
    printf("done\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
