// The backgrounds behind the panels; the stylesheet shows the one that belongs
// to the current ui style.
export function Aurora() {
  return (
    <div className="aurora" aria-hidden>
      <div className="aurora__blob aurora__blob--a zl-loop" />
      <div className="aurora__blob aurora__blob--b zl-loop" />
      <div className="aurora__blob aurora__blob--c zl-loop" />
    </div>
  );
}

export function SpaceSky() {
  return (
    <div className="space-sky" aria-hidden>
      <div className="space-stars space-stars--a zl-loop" />
      <div className="space-stars space-stars--b zl-loop" />
      <div className="space-planet" />
      <div className="space-comet zl-loop" />
    </div>
  );
}
