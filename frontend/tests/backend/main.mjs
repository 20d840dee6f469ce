// @ts-check
// Runs the fake back end as a program:
//   node frontend/tests/backend/main.mjs --port 8080 [--state FILE]
// With --state it keeps its state in FILE across runs.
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

const backend = await startFakeBackend({ port, ...(statePath ? { statePath } : {}) });
console.log(`fake back end listening on ${backend.origin}${statePath ? ` (state in ${statePath})` : ''}`);
for (const signal of /** @type {const} */ (['SIGINT', 'SIGTERM'])) {
  process.on(signal, () => void backend.close().then(() => process.exit(0)));
}
