import { useEffect, useState } from 'react';
import { SkinView } from '../ui/SkinView';

interface SkinLabInput {
  src: string | null;
  model: string;
  scale: number;
}

// Lets the browser checks hand the skin view any image: they dispatch a
// "skinlab" event with {src, model, scale}.
export function SkinLab() {
  const [input, setInput] = useState<SkinLabInput>({ src: null, model: 'classic', scale: 4 });
  useEffect(() => {
    const onInput = (event: Event) => setInput({ ...input, ...(event as CustomEvent<Partial<SkinLabInput>>).detail });
    window.addEventListener('skinlab', onInput);
    return () => window.removeEventListener('skinlab', onInput);
  }, [input]);
  return (
    <div data-skin-lab="" style={{ display: 'flex', gap: 18, alignItems: 'flex-end' }}>
      <SkinView src={input.src} model={input.model} scale={input.scale} />
      <SkinView src={null} scale={3} />
      <SkinView src="data:image/png;base64,AAAA" scale={3} />
    </div>
  );
}
