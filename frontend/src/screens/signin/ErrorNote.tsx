// A rose box with a failure text (shown as plain text).
export function ErrorNote({ text }: { text: string }) {
  return (
    <div
      role="alert"
      style={{
        padding: '10px 12px',
        borderRadius: 12,
        background: 'rgba(251,113,133,0.12)',
        border: '1px solid rgba(251,113,133,0.4)',
        color: '#ffe4e6',
        fontSize: 12.5,
        lineHeight: 1.4,
        whiteSpace: 'pre-wrap',
      }}
    >
      {text}
    </div>
  );
}
