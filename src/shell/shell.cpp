/*
 * Puts one web view in a GTK window, serves its page from a custom URI scheme and carries calls
 * and events between the page and native code. The constructor builds the context, the view and
 * the window in that order, since each step uses what came before; run() loads the start page and
 * stays in the GTK loop until the window is destroyed. A call from the page goes through receive
 * and dispatch to a plug-in command or the invoke handler, and its answer returns through the main
 * queue. Events use the same queue and share a Page record that can outlive the window.
 */
#include "shell/shell.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/log.hpp"
#include "platform/no_throw.hpp"
#include "shell/bridge.hpp"
#include "shell/event_commands.hpp"
#include "shell/main_queue.hpp"
#include "shell/ordered_input.hpp"
#include "shell/page_errors.hpp"
#include "shell/resize_edges.hpp"
#include "shell/window_commands.hpp"

namespace zl::shell {

namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("zarvo_launcher_lib::shell"); }
// The page's own console errors, as the bridge script hands them over.
std::shared_ptr<spdlog::logger> page_logger() { return log::get("zarvo_launcher_lib::shell::page"); }

// Marks the page's root before any style applies: `html[data-zl-drawing="software"]`.
constexpr std::string_view kSoftwareDrawingScript =
    "document.documentElement.setAttribute('data-zl-drawing','software');";

// The page as events reach it: the view while the window exists. The pointer
// is read and cleared on the main thread only; `closed` may be read anywhere.
struct Page {
  WebKitWebView* view = nullptr;
  // Lets an event be refused early on another thread. It settles nothing for events already
  // queued, so their closures look at `view` again on the main thread.
  std::atomic<bool> closed{false};
};

// A reply to one bridge call, held until the answer has been sent. Created
// and destroyed on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Both arguments are only borrowed from the signal, and the answer may come long after its
  // handler has returned, so each gets a reference of its own.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

// The answer travels through the main queue, behind every event queued before it.
Responder reply_responder(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  return Responder([pending](bool ok, std::string json) mutable {
    // The share is moved into the posted closure and not copied, so the calling thread keeps no
    // hold on the reply once it has posted. That makes the responder's function good for one call.
    main_queue::post([pending = std::move(pending), envelope = answer_envelope(ok, json)] {
      JSCValue* value = jsc_value_new_string(pending->context, envelope.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    });
  });
}

std::string origin_of(std::string_view uri) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::string(uri);
  const size_t path = uri.find('/', scheme_end + 3);
  return std::string(uri.substr(0, path));
}

}  // namespace

// Without a render node, "accelerated" compositing runs on a software GL, which
// draws the page's blurred, layered backdrop several times slower and holds
// twice the memory of plain CPU drawing (virtual machines, remote desktops, Xvfb).
bool has_gpu_render_node() {
  std::error_code ec;
  // The error_code forms keep a missing or unreadable directory from throwing; the answer is then
  // false. A name such as renderD128 counts, while card0 alone does not.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

namespace {

gboolean clear_window(GtkWidget*, cairo_t* cr, gpointer) {
  // Clear to full transparency; the page paints its own panels.
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  // SOURCE replaces the pixels together with their alpha. The default operator would blend a fully
  // transparent colour over them and change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  // FALSE lets GTK's own draw handler run next, which draws the child widgets over the cleared
  // surface.
  return FALSE;
}

}  // namespace

GtkWindow* new_main_window(const config::WindowConfig& w) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, w.width, w.height);
  GdkGeometry geometry{};
  geometry.min_width = w.min_width;
  geometry.min_height = w.min_height;
  // Only the minimum size is flagged as set, so GTK ignores the other, zeroed fields of the
  // struct.
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  if (w.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (w.transparent) {
    // The visual has to be chosen before the window is realized. A screen without an alpha visual
    // gives null, and the window then keeps its ordinary visual.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)))) {
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    }
    // Stops the theme from painting its own background on the window, which would cover what
    // clear_window cleared.
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(clear_window), nullptr);
  }
  return window;
}

void set_view_drawing(WebKitWebView* view, bool gpu, bool transparent) {
  if (!gpu) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // The page's motion stays as the system asks for it; the page itself keeps
    // its blurred backdrop still when its root carries the software-drawing mark.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // A web view paints an opaque background unless told otherwise, and that would hide the
  // transparent window behind it.
  if (transparent) {
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
}

// The callbacks get this object's raw address as their user data, so it must stay at one address
// for as long as they can run. Holding it through a unique_ptr gives it that fixed address.
struct Shell::Impl {
  ShellOptions options;
  NativeWindow native;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Not owned here: the view starts with a floating reference, which the overlay takes in
  // build_window. on_destroy clears page->view and leaves this pointer as it is.
  WebKitWebView* view = nullptr;
  // Shared with the app handles and the queued event scripts, which may still be around when this
  // object is gone.
  std::shared_ptr<Page> page = std::make_shared<Page>();
  std::unique_ptr<OrderedInput> ordered_input;
  InvokeHandler invoke_handler;
  PluginTable plugins;
  PageErrorBudget page_errors;

  void build();
  void build_context();
  void build_view();
  void build_window();

  void serve(WebKitURISchemeRequest* request);
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void dispatch(Invocation&& call);
  void log_page_error(JSCValue* message);
  void count_page_input(JSCValue* message, bool keys);
  AppHandle app_handle() const;

  // WebKit calls these; a throw must not unwind through it. A call whose
  // answer was lost that way is still answered when its responder goes.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    platform::logging_throws("serving the page failed", [&] { static_cast<Impl*>(self)->serve(request); });
  }
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) {
    platform::logging_throws("a call from the page failed", [&] { static_cast<Impl*>(self)->receive(message, reply); });
    // TRUE even after a throw: the message counts as handled, and what the page hears is left to
    // the responder.
    return TRUE;
  }
  static void on_console_error(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    platform::logging_throws("a console error of the page failed", [&] {
      static_cast<Impl*>(self)->log_page_error(webkit_javascript_result_get_js_value(result));
    });
  }
  static void on_keys_taken(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    platform::logging_throws("the page's count of keys failed", [&] {
      static_cast<Impl*>(self)->count_page_input(webkit_javascript_result_get_js_value(result), true);
    });
  }
  static void on_presses_taken(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    platform::logging_throws("the page's count of presses failed", [&] {
      static_cast<Impl*>(self)->count_page_input(webkit_javascript_result_get_js_value(result), false);
    });
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Committed is the point where the new document takes the old one's place, so counts sent by
    // the old page no longer apply. The null test is needed because ordered_input is made later
    // than the view and dropped before the rest in the destructor.
    if (event == WEBKIT_LOAD_COMMITTED && impl->ordered_input) impl->ordered_input->new_page();
  }
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  // Null tells WebKit that no view was made, so a script's window.open opens nothing.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  // The page (or an automation session) asked to close: the window closes, which ends the launcher.
  static void on_view_close(WebKitWebView*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Closing, unlike destroying outright, sends the window a delete event first, just as its
    // close button would.
    if (impl->native.window) gtk_window_close(impl->native.window);
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer self) {
    // A session is given the view that already exists, so automation drives the same page and
    // window that the user would see.
    return static_cast<Impl*>(self)->view;
  }
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    logger()->error("the web view's process ended ({})", static_cast<int>(reason));
    return FALSE;
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->page->closed = true;
    impl->page->view = nullptr;
    impl->native.window = nullptr;
    // The window is also destroyed from ~Shell, possibly with no main loop running, and
    // gtk_main_quit needs a loop to end.
    if (gtk_main_level() > 0) gtk_main_quit();
  }
};

// The main queue is installed before anything can post to it. The commands are added last, when
// `native` has its window, label and resizable flag.
void Shell::Impl::build() {
  main_queue::install();
  build_context();
  build_view();
  build_window();
  add_window_commands(plugins, native);
  add_event_commands(plugins, app_handle(), options.window.label);
}

void Shell::Impl::build_context() {
  context = webkit_web_context_new();
  // One page from its own scheme: no history to keep pages for, and little
  // worth caching beyond what the page holds itself.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(kScheme);
  // A secure scheme gives its pages the web features kept for secure contexts. A CORS-enabled one
  // can be requested across origins under the usual CORS checks, where such requests would
  // otherwise be refused outright.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this, nullptr);
  // Release builds carry no way for another process to drive the window.
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void Shell::Impl::build_view() {
  content = webkit_user_content_manager_new();
  const std::string allow_pattern = fmt::format("{}/*", kOrigin);
  // The pattern and the top-frame setting together limit the added scripts: a page of another
  // origin, or a frame inside our own page, does not get the bridge. The list ends in null because
  // WebKit takes it as a C array.
  const gchar* allow[] = {allow_pattern.c_str(), nullptr};
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  // Added first, so that the extra scripts run with the bridge already in place.
  add_script(std::string(bridge_script()));
  const bool gpu = has_gpu_render_node();
  // Drawn on the CPU, backdrop filters are not drawn at all: the page marks its
  // root so its styles can draw opaque glass and a still backdrop instead.
  if (!gpu) add_script(std::string(kSoftwareDrawingScript));
  for (const auto& extra : options.extra_user_scripts) add_script(extra);
  // The page's postMessage on this handler gives it a promise, which the later reply settles. A
  // null world name means the page's own script world, where its code can see the handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "zl", nullptr);
  // The detail after "::" must equal the registered name. A mismatch raises no error, but the
  // page's messages would then reach nobody.
  g_signal_connect(content, "script-message-with-reply-received::zl", G_CALLBACK(on_message), this);
  // In every build, not only under automation: the player's log keeps the page's errors.
  g_signal_connect(content, "script-message-received::zlConsole", G_CALLBACK(on_console_error), this);
  webkit_user_content_manager_register_script_message_handler(content, "zlConsole");
  g_signal_connect(content, "script-message-received::zlKeys", G_CALLBACK(on_keys_taken), this);
  webkit_user_content_manager_register_script_message_handler(content, "zlKeys");
  g_signal_connect(content, "script-message-received::zlPresses", G_CALLBACK(on_presses_taken), this);
  webkit_user_content_manager_register_script_message_handler(content, "zlPresses");

  // Built with g_object_new because these three properties can be set only at construction.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation",
                                      options.automation ? TRUE : FALSE, nullptr));
  // From here on queued events have a view to run in; before this they would be dropped.
  page->view = view;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (options.automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  set_view_drawing(view, gpu, options.window.transparent);
  if (!gpu) logger()->info("no GPU render node: the page is drawn without accelerated compositing");
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void Shell::Impl::build_window() {
  const auto& w = options.window;
  // The page is dark; the lists the toolkit draws for it (an open select) follow.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkWindow* window = new_main_window(w);
  native.window = window;
  // First on the view's input, so that a press it holds reaches nothing else before its turn.
  ordered_input = std::make_unique<OrderedInput>(GTK_WIDGET(view), window);
  track_button_presses(GTK_WIDGET(view), native);
  native.label = w.label;
  native.resizable = w.resizable;

  // The pixel data must be exactly four bytes a pixel, so a size of 32 needs 32 * 32 * 4 = 4096
  // bytes. With any other length the window goes without this icon, since a shorter buffer would
  // be read past its end. The cast comes first so that the product is worked out as size_t.
  if (w.icon_size > 0 && w.icon_rgba.size() == static_cast<size_t>(w.icon_size) * w.icon_size * 4) {
    GBytes* bytes = g_bytes_new(w.icon_rgba.data(), w.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, w.icon_size, w.icon_size,
                                                w.icon_size * 4);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  GtkWidget* overlay = gtk_overlay_new();
  // The first child added becomes the overlay's main child and sets its size; the zones added
  // afterwards lie above it. This also takes over the view's floating reference.
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  if (w.resizable && !w.decorations) add_resize_edges(GTK_OVERLAY(overlay), window);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

// Each way out finishes the request once. A failing asset lookup ends it with an error, so the
// page sees a failed load; an unknown path, a foreign origin or an absent asset source gets a 404
// with a short text; a found asset gets a 200.
void Shell::Impl::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw_path ? raw_path : "";
  int status = 404;
  std::string body = "Not found";
  std::string type = "text/plain";
  if (is_own_origin(uri ? uri : "") && options.assets.get) {
    auto found = options.assets.get(path);
    if (!found.ok()) {
      logger()->error("could not serve {}: {}", path, found.error().display());
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, found.error().display().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The lookup can succeed and still hold nothing, which means there is no such asset, and the
    // 404 set above stands.
    if (found->has_value()) {
      status = 200;
      body = std::move((*found)->bytes);
      type = std::move((*found)->content_type);
    }
  }

  std::string policy = options.content_security_policy;
  // Script hashes are added only for HTML that was found. Other assets and the 404 text carry the
  // configured policy unchanged.
  if (status == 200 && config::is_html_type(type)) {
    policy = config::policy_with_script_hashes(policy, config::script_hashes_for(options.assets, path));
  }

  // g_bytes_new copies the body, so WebKit can go on reading the stream after this function and
  // its local string are gone.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, so they are not released below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean Shell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A request without a URI is treated like one to a foreign page and refused.
      if (uri && is_own_origin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        // Links leave the window only through open_url.
        logger()->warn("refused to navigate the window away from its own page");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      // FALSE leaves the other decisions, such as what to do with a response, to WebKit's default
      // handling.
      return FALSE;
  }
}

void Shell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.product_name.c_str());
  webkit_application_info_set_version(info, impl->options.version[0], impl->options.version[1],
                                      impl->options.version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Connected here because each session is a new object, and without a handler the session would
  // get no view to drive.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), impl);
}

void Shell::Impl::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Made before the message is read, so that there is something to answer the page with when
  // reading fails. The access details below come from the view and the options and never from the
  // message, so a call has no say in its own origin or window label.
  Responder responder = reply_responder(reply, jsc_value_get_context(message));
  const char* uri = webkit_web_view_get_uri(view);
  InvokeAccess access;
  access.window_label = options.window.label;
  access.origin = origin_of(uri ? uri : "");
  access.local = uri && is_own_origin(uri);

  char* text = jsc_value_to_json(message, 0);
  auto call = read_bridge_message(text ? text : "");
  // The text is freed before the result is used, so what read_bridge_message returns must hold its
  // own copies.
  g_free(text);
  if (!call.ok()) {
    responder.reject_text(call.error().display());
    return;
  }
  dispatch(Invocation{std::move(call->name), std::move(call->payload), std::move(responder), std::move(access)});
}

void Shell::Impl::log_page_error(JSCValue* message) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_own_origin(uri) || !jsc_value_is_string(message)) return;
  // Asked only after the test above, so messages that are not strings or come from another origin
  // use up none of the budget.
  switch (page_errors.admit(PageErrorBudget::Clock::now())) {
    case PageErrorBudget::Admission::Log: {
      char* text = jsc_value_to_string(message);
      // The page's text is passed as an argument and not as the format, so braces in it are logged
      // as they are.
      page_logger()->error("{}", page_error_record(text ? text : ""));
      g_free(text);
      break;
    }
    case PageErrorBudget::Admission::LeaveOutAndSay:
      page_logger()->warn("the page reports more than {} errors a minute; those past that are left out",
                          kPageErrorsPerMinute);
      break;
    case PageErrorBudget::Admission::LeaveOut:
      break;
  }
}

void Shell::Impl::count_page_input(JSCValue* message, bool keys) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_own_origin(uri) || !jsc_value_is_number(message) || !ordered_input) return;
  // The range test is written in the negative so that NaN, which fails both comparisons, is
  // refused too. The upper limit is 2 to the power 53, up to which a double holds each whole
  // number exactly, and it keeps the cast within 64 bits. A count of 2.5 casts to 2, differs from
  // it and is dropped; 3 passes.
  const double count = jsc_value_to_double(message);
  // A running count: a whole number, and one a page can reach.
  if (!(count >= 0 && count <= 9007199254740992.0) || count != static_cast<double>(static_cast<std::uint64_t>(count))) {
    return;
  }
  if (keys) {
    ordered_input->page_took_keys(static_cast<std::uint64_t>(count));
  } else {
    ordered_input->page_took_presses(static_cast<std::uint64_t>(count));
  }
}

void Shell::Impl::dispatch(Invocation&& call) {
  // Permission is checked before any lookup, so a refused call gets the same answer whether or not
  // the command exists.
  if (auto allowed = config::authorize(options.permissions, call.name, call.access.window_label, call.access.local);
      !allowed.ok()) {
    call.responder.reject_text(allowed.error().display());
    return;
  }
  if (config::is_plugin_command(call.name)) {
    auto it = plugins.find(call.name);
    if (it == plugins.end()) {
      call.responder.reject_text(not_supported_text(call.name));
      return;
    }
    it->second(std::move(call));
    return;
  }
  // A dispatcher that does not take the call leaves it with us.
  if (!invoke_handler || !invoke_handler(std::move(call))) {
    // This relies on the handler leaving the call untouched when it returns false: std::move is
    // only a cast, and both the name and the responder are still needed here.
    call.responder.reject_text(command_not_found_text(call.name));
  }
}

AppHandle Shell::Impl::app_handle() const {
  // Captures the shared page and not `this`, so a handle can be kept and called after the Shell is
  // gone. An empty status means that the event was queued, not that the page received it.
  return AppHandle{[page = page](const std::string& channel, const std::string& payload_json) -> Status {
    ZL_CHECK(check_event(channel, payload_json));
    if (page->closed) return LauncherError::message("The window is closed");
    main_queue::post([page, script = event_dispatch_script(channel, payload_json)] {
      // The window may have gone between posting and now. This runs on the main thread, where
      // `view` is cleared, so the answer holds for the call below.
      if (!page->view) return;
      webkit_web_view_evaluate_javascript(page->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
    return {};
  }};
}

Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  // Stored before build(), which reads the options in each of its steps.
  impl_->options = std::move(options);
  impl_->build();
}

Shell::~Shell() {
  // Destroying the window runs on_destroy at once, while the object it uses is still whole. If the
  // user has closed the window already, the pointer is null and there is nothing to destroy. The
  // content manager and the context go last, after the view that was built on them.
  if (impl_->native.window) gtk_widget_destroy(GTK_WIDGET(impl_->native.window));
  impl_->ordered_input.reset();
  if (impl_->native.held_press) gdk_event_free(impl_->native.held_press);
  if (impl_->content) g_object_unref(impl_->content);
  if (impl_->context) g_object_unref(impl_->context);
}

void Shell::set_invoke_handler(InvokeHandler handler) { impl_->invoke_handler = std::move(handler); }

void Shell::add_plugin_command(std::string name, PluginCommand command) {
  // Replaces an entry of the same name, even one that the constructor put in.
  impl_->plugins[std::move(name)] = std::move(command);
}

AppHandle Shell::app_handle() const { return impl_->app_handle(); }

GtkWindow* Shell::native_window() const { return impl_->native.window; }

int Shell::run() {
  const std::string url = start_url(impl_->options.window.url);
  webkit_web_view_load_uri(impl_->view, url.c_str());
  // Shows the overlay, the view and the zones as well, since none of them was shown when it was
  // made.
  gtk_widget_show_all(GTK_WIDGET(impl_->native.window));
  // Returns once on_destroy has called gtk_main_quit.
  gtk_main();
  return 0;
}

}  // namespace zl::shell
