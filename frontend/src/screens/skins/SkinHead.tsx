export interface SkinHeadProps {
  url: string;
  size: number;
}

/** The 8×8 face of a skin picture with its hat layer over it, scaled without smoothing. */
export function SkinHead({ url, size }: SkinHeadProps) {
  const s = size / 8;
  const layer = (x: number) => ({
    backgroundImage: `url(${JSON.stringify(url)})`,
    backgroundSize: `${64 * s}px auto`,
    backgroundPosition: `${-x * s}px ${-8 * s}px`,
  });
  return (
    <span className="skin-head" aria-hidden style={{ width: size, height: size }}>
      <span className="skin-head__layer" style={layer(8)} />
      <span className="skin-head__layer" style={layer(40)} />
    </span>
  );
}
