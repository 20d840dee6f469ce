// @ts-check
// Runs the fake back end as a program: node frontend/tests/backend/main.mjs --port 8080
import { startFakeBackend } from './server.mjs';

const args = process.argv.slice(2);
const at = args.indexOf('--port');
const port = at >= 0 ? Number(args[at + 1]) : 8080;
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`fake back end: bad port "${args[at + 1]}"`);
  process.exit(2);
}

const backend = await startFakeBackend({ port });
console.log(`fake back end listening on ${backend.origin}`);
for (const signal of /** @type {const} */ (['SIGINT', 'SIGTERM'])) {
  process.on(signal, () => void backend.close().then(() => process.exit(0)));
}
