// The content security policy the launcher's window serves the page with.
export const productionPolicy =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob: https: " +
  'http://localhost:8080 http://127.0.0.1:8080 http://localhost:9000 http://127.0.0.1:9000; ' +
  "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost ws://localhost:1420 http://localhost:1420";
