/*
 * Gives the page its side of the bridge as one script text. A call to invoke packs its arguments
 * as JSON or base64, posts them to the shell, and settles its promise from the envelope that comes
 * back. Listeners live in a map from channel to handlers, which dispatch walks when the shell
 * delivers an event. The script also forwards console errors, reports how many trusted key and
 * press events the page has taken, and turns presses on the title bar into window commands. Those
 * last parts work only with the message handlers the shell has registered.
 */
#include "shell/bridge.hpp"

namespace zl::shell {

namespace {

// Injected at document start into the top frame of the window's own origin.
// Answers come back as envelope text (see answer_envelope); events arrive
// through _dispatch, called by the shell.
constexpr std::string_view kBridgeScript = R"JS((function () {
  'use strict';
  if (window.__ZL__) return;
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zl;
  const listeners = new Map();
  let nextListenerId = 1;

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function consoleText(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value);
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch (_) {}
    return String(value);
  }

  function base64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function message(name, args) {
    if (args instanceof ArrayBuffer) return { name, bytes: base64(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { name, bytes: base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    const json = JSON.stringify(args === undefined ? {} : args);
    return { name, json: json === undefined ? 'null' : json };
  }

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      if (!port) {
        reject('The launcher bridge is not available on this page.');
        return;
      }
      let call;
      try {
        call = message(String(name), args);
      } catch (error) {
        reject(errorText(error));
        return;
      }
      port.postMessage(call).then((text) => {
        let envelope;
        try {
          envelope = JSON.parse(text);
        } catch (_) {
          reject('The launcher sent an answer that could not be read.');
          return;
        }
        if (envelope && envelope.ok === true) resolve(envelope.value);
        else reject(envelope ? envelope.error : 'The launcher sent an empty answer.');
      }, (error) => reject(errorText(error)));
    });
  }

  function unlisten(channel, id) {
    const handlers = listeners.get(channel);
    if (handlers) {
      handlers.delete(id);
      if (handlers.size === 0) listeners.delete(channel);
    }
    invoke('plugin:event|unlisten', { event: channel, eventId: id }).catch(() => {});
  }

  function listen(channel, handler) {
    if (typeof handler !== 'function') return Promise.reject('A listener needs a handler function.');
    const id = nextListenerId++;
    let handlers = listeners.get(channel);
    if (!handlers) {
      handlers = new Map();
      listeners.set(channel, handlers);
    }
    handlers.set(id, handler);
    return invoke('plugin:event|listen', { event: channel, handler: id }).then(
      () => () => unlisten(channel, id),
      (error) => {
        handlers.delete(id);
        throw error;
      });
  }

  function dispatch(channel, payload) {
    const handlers = listeners.get(channel);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__ZL__', {
    value: Object.freeze({ invoke, listen, _dispatch: dispatch }),
    writable: false,
    configurable: false,
  });

  // The page's console errors (a screen that failed to draw, a listener that
  // threw) also reach the launcher's log; the shell bounds how much it keeps.
  const consolePort = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zlConsole;
  if (consolePort && typeof console.error === 'function') {
    const writeToConsole = console.error;
    console.error = function (...args) {
      try {
        consolePort.postMessage(args.map(consoleText).join(' '));
      } catch (_) {}
      return writeToConsole.apply(this, args);
    };
  }

  // The window hands the page a press only once the page has taken every key
  // typed before it, and a key only once it has taken every press before it:
  // the page says how many of each it took.
  const handlers = window.webkit && window.webkit.messageHandlers;
  function counter(port, counts) {
    if (!port) return;
    let taken = 0;
    return (event) => {
      if (!event.isTrusted || !counts(event)) return;
      taken += 1;
      try {
        port.postMessage(taken);
      } catch (_) {}
    };
  }
  const tookKey = counter(handlers && handlers.zlKeys, () => true);
  if (tookKey) {
    window.addEventListener('keydown', tookKey, true);
    window.addEventListener('keyup', tookKey, true);
  }
  // A press or release of the primary button counts once, however WebKit
  // hands it on: as a pointer event and its mouse event, as the mouse event
  // alone (a press after a release another program took, such as the window
  // manager after a drag, comes as a pointer move), or as the pointer event
  // alone (a disabled control gets no mouse events). The two of one press
  // share their time and place.
  let lastPress = '';
  const tookPress = counter(handlers && handlers.zlPresses, (event) => {
    if (event.button !== 0 || (event.pointerType !== undefined && event.pointerType !== 'mouse')) return false;
    const down = event.type === 'pointerdown' || event.type === 'mousedown';
    const mark = `${down}|${event.timeStamp}|${event.screenX}|${event.screenY}`;
    if (mark === lastPress) return false;
    lastPress = mark;
    return true;
  });
  if (tookPress) {
    for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup']) {
      window.addEventListener(type, tookPress, true);
    }
  }

  // The page's own title bar moves the undecorated window: a press on an
  // element that itself carries the marker drags, a double press maximises.
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute('data-zl-drag-region')) return;
    event.preventDefault();
    const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(command, {}).catch(() => {});
  }, true);
})();
)JS";

}  // namespace

// Some orders in the script matter. listen stores its handler before asking the shell, so an event
// arriving ahead of the answer is not lost, and removes it if the shell refuses. dispatch walks a
// copy of the handlers, so one may unlisten while running, and catches what each throws so that
// the others still run. base64 works in blocks of 0x8000 bytes because a call can take only so
// many arguments. The press and key counters listen on window in the capture phase, ahead of the
// page's elements. The drag marker is spelled out in the script, so change it together with
// kDragRegionAttribute.
std::string_view bridge_script() { return kBridgeScript; }

}  // namespace zl::shell
