/*
 * Turns WebKit's DMA-BUF renderer off through the environment, keeping any value already set.
 */
#include "shell/gtk/rendering_environment.hpp"

#include <glib.h>

namespace quorbit::shell::gtk {

void turn_off_dmabuf_renderer() {
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace quorbit::shell::gtk
