/*
 * Lays eight see-through event boxes over a window's content, four along the edges and four on the
 * corners, and turns a primary press on one into a resize drag that GTK begins. A constant table
 * describes the zones, and each box carries its index into that table as object data, which the
 * realize and press handlers read back to find their cursor and edge. A handler of the window's
 * state events hides or shows the boxes together.
 */
#include "shell/resize_edges.hpp"

#include <array>

namespace zl::shell {

namespace {

constexpr int kEdge = 5;     // thickness of an edge zone, in points
constexpr int kCorner = 12;  // side of a corner zone

struct Zone {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  int width, height;  // -1: stretches along that side
  const char* cursor;
};

// Corners come after edges, so they lie on top where they overlap.
constexpr std::array<Zone, 8> kZones = {{
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kEdge, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kEdge, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kEdge, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kEdge, -1, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kCorner, kCorner, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kCorner, kCorner, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kCorner, kCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kCorner, kCorner, "se-resize"},
}};

// Missing data reads as null, which is index 0 and so the north edge: call this only with boxes
// that add_resize_edges made.
const Zone& zone_of(GtkWidget* box) {
  return kZones[GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "zl-zone"))];
}

void on_realize(GtkWidget* box, gpointer) {
  // The cursor belongs to the box's GdkWindow, which does not exist before the box is realized.
  GdkWindow* gdk = gtk_widget_get_window(box);
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), zone_of(box).cursor);
  gdk_window_set_cursor(gdk, cursor);
  // GTK gives null when the theme has no cursor of that name; setting null leaves the parent's
  // cursor in use.
  if (cursor) g_object_unref(cursor);
}

gboolean on_press(GtkWidget* box, GdkEventButton* event, gpointer window) {
  // The second click of a double click also brings a GDK_2BUTTON_PRESS event, which must not begin
  // another drag.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(window), zone_of(box).edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

// A maximised or full-screen window has no edges to drag.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
  const bool fixed = event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* c = children; c; c = c->next) {
    if (g_object_get_data(G_OBJECT(c->data), "zl-zone-box")) gtk_widget_set_visible(GTK_WIDGET(c->data), !fixed);
  }
  g_list_free(children);
  return FALSE;
}

}  // namespace

void add_resize_edges(GtkOverlay* overlay, GtkWindow* window) {
  for (size_t i = 0; i < kZones.size(); ++i) {
    const Zone& z = kZones[i];
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_app_paintable(box, TRUE);  // draws nothing: the page shows through
    g_object_set_data(G_OBJECT(box), "zl-zone", GINT_TO_POINTER(static_cast<int>(i)));
    // A mark of its own is needed because index 0 is stored as a null pointer, which looks the
    // same as no data. Without it on_window_state would pass over the north zone.
    g_object_set_data(G_OBJECT(box), "zl-zone-box", GINT_TO_POINTER(1));
    gtk_widget_set_halign(box, z.halign);
    gtk_widget_set_valign(box, z.valign);
    gtk_widget_set_size_request(box, z.width, z.height);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(box, "realize", G_CALLBACK(on_realize), nullptr);
    g_signal_connect(box, "button-press-event", G_CALLBACK(on_press), window);
    gtk_overlay_add_overlay(overlay, box);
  }
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), overlay);
}

}  // namespace zl::shell
