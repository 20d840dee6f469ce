import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';

export interface SkinPart {
  name: string;
  sx: number;
  sy: number;
  w: number;
  h: number;
  dx: number;
  dy: number;
  overlay: boolean;
  mirrored: boolean;
}

function part(name: string, sx: number, sy: number, w: number, h: number, dx: number, dy: number, overlay = false, mirrored = false): SkinPart {
  return { name, sx, sy, w, h, dx, dy, overlay, mirrored };
}

/**
 * The front view's parts in drawing order, in texture pixels of a 64-wide skin.
 * A legacy (64x32) skin has no left limbs of its own: they are the right ones mirrored.
 */
export function skinParts(model: string, modern: boolean): SkinPart[] {
  const w = model === 'slim' ? 3 : 4;
  const common = [
    part('head', 8, 8, 8, 8, 4, 0),
    part('head overlay', 40, 8, 8, 8, 4, 0, true),
    part('body', 20, 20, 8, 12, 4, 8),
    part('body overlay', 20, 36, 8, 12, 4, 8, true),
    part('right arm', 44, 20, w, 12, 4 - w, 8),
    part('right arm overlay', 44, 36, w, 12, 4 - w, 8, true),
    part('right leg', 4, 20, 4, 12, 4, 20),
    part('right leg overlay', 4, 36, 4, 12, 4, 20, true),
  ];
  return modern
    ? [
        ...common,
        part('left arm', 36, 52, w, 12, 12, 8),
        part('left arm overlay', 52, 52, w, 12, 12, 8, true),
        part('left leg', 20, 52, 4, 12, 8, 20),
        part('left leg overlay', 4, 52, 4, 12, 8, 20, true),
      ]
    : [...common, part('left arm', 44, 20, w, 12, 12, 8, false, true), part('left leg', 4, 20, 4, 12, 8, 20, false, true)];
}

export interface SkinViewProps {
  src?: string | null;
  model?: string;
  scale?: number;
  className?: string;
  style?: CSSProperties;
}

export function SkinView({ src, model = 'classic', scale = 8, className, style }: SkinViewProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [failed, setFailed] = useState(false);
  const width = 16 * scale;
  const height = 32 * scale;

  useEffect(() => {
    let current = true;
    setFailed(false);
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d') ?? null;
    context?.clearRect(0, 0, width, height);
    if (!src) return;

    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.onload = () => {
      if (!current || !context) return;
      const modern = image.naturalHeight >= 64;
      context.imageSmoothingEnabled = false;
      context.clearRect(0, 0, width, height);
      for (const p of skinParts(model, modern)) {
        if (p.overlay && !modern) continue;
        if (p.mirrored) {
          context.save();
          context.translate((p.dx + p.w) * scale, 0);
          context.scale(-1, 1);
          context.drawImage(image, p.sx, p.sy, p.w, p.h, 0, p.dy * scale, p.w * scale, p.h * scale);
          context.restore();
        } else {
          context.drawImage(image, p.sx, p.sy, p.w, p.h, p.dx * scale, p.dy * scale, p.w * scale, p.h * scale);
        }
      }
    };
    image.onerror = () => {
      if (current) setFailed(true);
    };
    image.src = src;
    return () => {
      // A newer run (or the view going away) makes this image's answer moot.
      current = false;
      image.onload = null;
      image.onerror = null;
    };
  }, [src, model, scale, width, height]);

  const placeholder = !src || failed;
  return (
    <div
      className={className}
      style={{
        position: 'relative',
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        width,
        height,
        flex: 'none',
        filter: placeholder ? undefined : 'drop-shadow(0 18px 34px rgba(0,0,0,0.6))',
        ...style,
      }}
    >
      <canvas
        ref={canvasRef}
        width={width}
        height={height}
        role="img"
        aria-label={src ? 'Предпросмотр скина' : 'Скин не выбран'}
        style={{ width, height, imageRendering: 'pixelated' }}
      />
      {placeholder ? (
        <SkinPlaceholder text={failed ? 'Не удалось загрузить скин' : 'Скина пока нет'} width={width} height={height} />
      ) : null}
    </div>
  );
}

const placeholderFont = 12.5;
const smallestFont = 7;

/**
 * The dashed frame in place of a skin. A small view (the Home card's is 48 px
 * wide) gets less inner spacing, and the text steps down until it fits the frame.
 */
function SkinPlaceholder({ text, width, height }: { text: string; width: number; height: number }) {
  const frame = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const box = frame.current;
    if (!box) return;
    let size = placeholderFont;
    box.style.fontSize = `${size}px`;
    const spills = () => box.scrollWidth > box.clientWidth || box.scrollHeight > box.clientHeight;
    while (size > smallestFont && spills()) {
      size -= 0.5;
      box.style.fontSize = `${size}px`;
    }
  }, [text, width, height]);
  return (
    <div
      ref={frame}
      data-skin-placeholder=""
      style={{
        position: 'absolute',
        inset: 0,
        display: 'grid',
        placeItems: 'center',
        overflow: 'hidden',
        textAlign: 'center',
        fontSize: placeholderFont,
        lineHeight: 1.4,
        color: 'rgba(232,236,247,0.42)',
        border: '1px dashed rgba(255,255,255,0.14)',
        borderRadius: Math.min(16, Math.round(width / 4)),
        padding: Math.min(16, Math.round(width / 10)),
      }}
    >
      <span>{text}</span>
    </div>
  );
}
