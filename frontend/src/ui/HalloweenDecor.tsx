// Webs, a pumpkin and fog behind the panels; bats over them.

const spokeAngles = [0, 18, 36, 54, 72, 90];
const ringRadii = [22, 44, 68, 94];
const spokeLength = 108;

function point(radius: number, degrees: number): string {
  const a = (degrees * Math.PI) / 180;
  return `${(radius * Math.cos(a)).toFixed(1)},${(radius * Math.sin(a)).toFixed(1)}`;
}

// Rings sag between spokes: on the spokes that are not multiples of 36 degrees
// the ring passes 4 units closer to the corner.
export function webRing(radius: number): string {
  return spokeAngles.map((angle) => point(angle % 36 === 0 ? radius : radius - 4, angle)).join(' ');
}

export function webSpoke(angle: number): string {
  return `M0,0 L${point(spokeLength, angle)}`;
}

function Web({ corner }: { corner: 'tl' | 'br' }) {
  return (
    <svg className={`hw-web hw-web--${corner}`} viewBox="0 0 110 110" aria-hidden focusable="false">
      {spokeAngles.map((angle) => (
        <path key={angle} d={webSpoke(angle)} />
      ))}
      {ringRadii.map((radius) => (
        <polyline key={radius} points={webRing(radius)} />
      ))}
    </svg>
  );
}

const batPath =
  'M32 9 C30 6 29 5 28.5 3 C28 5 27.5 6 26.5 8 C22 6 16 3 9 3 C11 6 11 9 9.5 11 C6 10 3 11 1 13 C5 14 8 17 9 21 ' +
  'C12 18 16 18 19 20 C20 17 23 16 26 18 C28 20 30 23 32 25 C34 23 36 20 38 18 C41 16 44 17 45 20 C48 18 52 18 55 21 ' +
  'C56 17 59 14 63 13 C61 11 58 10 54.5 11 C53 9 53 6 55 3 C48 3 42 6 37.5 8 C36.5 6 36 5 35.5 3 C35 5 34 6 32 9 Z';

function Bat({ n }: { n: 1 | 2 | 3 }) {
  return (
    <div className={`hw-bat hw-bat--${n} zl-loop`}>
      <svg className="zl-loop" viewBox="0 0 64 28" aria-hidden focusable="false">
        <path d={batPath} />
      </svg>
    </div>
  );
}

// The face flickers on an image of its own over the body: only the body casts
// the glow, so a flicker repaints the face alone, not the glow's whole reach.
function Pumpkin() {
  return (
    <div className="hw-pumpkin">
      <svg className="hw-pumpkin__body" viewBox="0 0 80 72" aria-hidden focusable="false">
        <path d="M40 18 C40 12 42 7 47 4" fill="none" stroke="#5b8a3a" strokeWidth="4" strokeLinecap="round" />
        <ellipse cx="26" cy="42" rx="18" ry="24" fill="#c2410c" />
        <ellipse cx="54" cy="42" rx="18" ry="24" fill="#c2410c" />
        <ellipse cx="40" cy="42" rx="20" ry="27" fill="#ea580c" />
      </svg>
      <svg viewBox="0 0 80 72" aria-hidden focusable="false">
        <g className="hw-pumpkin__face zl-loop">
          <path d="M24 38 L31 28 L35 38 Z" />
          <path d="M45 38 L49 28 L56 38 Z" />
          <path d="M22 48 L28 52 L32 47 L36 53 L40 47 L44 53 L48 47 L52 52 L58 48 C55 58 25 58 22 48 Z" />
        </g>
      </svg>
    </div>
  );
}

export function HalloweenDecor() {
  return (
    <>
      <div className="halloween" aria-hidden>
        <Web corner="tl" />
        <Web corner="br" />
        <Pumpkin />
        <div className="hw-fog" />
      </div>
      <div className="halloween halloween--over" aria-hidden>
        <Bat n={1} />
        <Bat n={2} />
        <Bat n={3} />
      </div>
    </>
  );
}
