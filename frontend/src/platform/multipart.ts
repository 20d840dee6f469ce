/**
 * FormData as multipart/form-data bytes. The system web view cannot read a
 * Blob inside FormData through `new Response(form)` ("Unable to read form
 * data blob"), so the body is put together here from each part's own bytes.
 */
export async function encodeMultipart(form: FormData): Promise<{ bytes: Uint8Array<ArrayBuffer>; contentType: string }> {
  const boundary = `----ZarvoFormBoundary${randomHex(16)}`;
  const text = new TextEncoder();
  const pieces: Uint8Array[] = [];
  for (const [name, value] of form.entries()) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${escapeName(name)}"`;
    if (typeof value === 'string') {
      pieces.push(text.encode(`${head}\r\n\r\n`), text.encode(value.replace(/\r?\n|\r/g, '\r\n')));
    } else {
      head += `; filename="${escapeName(value.name)}"\r\nContent-Type: ${value.type || 'application/octet-stream'}`;
      pieces.push(text.encode(`${head}\r\n\r\n`), new Uint8Array(await value.arrayBuffer()));
    }
    pieces.push(text.encode('\r\n'));
  }
  pieces.push(text.encode(`--${boundary}--\r\n`));

  const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return { bytes, contentType: `multipart/form-data; boundary=${boundary}` };
}

// Field and file names as browsers write them: quotes and line breaks percent-encoded.
function escapeName(name: string): string {
  return name.replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');
}

function randomHex(bytes: number): string {
  const random = crypto.getRandomValues(new Uint8Array(bytes));
  return Array.from(random, (b) => b.toString(16).padStart(2, '0')).join('');
}
