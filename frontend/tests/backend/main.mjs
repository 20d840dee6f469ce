// @ts-check
// Runs the fake back end as a program:
//   node frontend/tests/backend/main.mjs --port 8080 [--state FILE]
// With --state it keeps its state in FILE across runs.
import { StateFileError } from './persist.mjs';
import { startFakeBackend } from './server.mjs';

const args = process.argv.slice(2);
/** @param {string} name */
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const portText = option('--port');
const port = portText === undefined ? 8080 : Number(portText);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`fake back end: bad port "${portText}"`);
  process.exit(2);
}
const statePath = option('--state');

/** @param {unknown} error */
function startFailure(error) {
  if (error instanceof StateFileError) return error.message;
  if (/** @type {NodeJS.ErrnoException} */ (error).code === 'EADDRINUSE') return `fake back end: port ${port} is taken by another program`;
  return `fake back end: ${error instanceof Error ? error.message : String(error)}`;
}

let backend;
try {
  backend = await startFakeBackend({ port, ...(statePath ? { statePath } : {}) });
} catch (error) {
  // One line: the session script shows it as the reason the back end did not start.
  console.error(startFailure(error));
  process.exit(1);
}
console.log(`fake back end listening on ${backend.origin}${statePath ? ` (state in ${statePath})` : ''}`);
for (const signal of /** @type {const} */ (['SIGINT', 'SIGTERM'])) {
  process.on(signal, () => void backend?.close().then(() => process.exit(0)));
}
