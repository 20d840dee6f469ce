// The root the page mounts; the launcher's frame and screens grow inside it.
export function App() {
  return <div className="app" data-style="glass" />;
}
