import { base64ToBytes } from '../../platform/shell';

/** The bytes a base64 data URL carries. */
export function dataUrlBytes(dataUrl: string): Uint8Array<ArrayBuffer> {
  const comma = dataUrl.indexOf(',');
  if (comma < 0) throw new Error('Некорректный data URL.');
  return base64ToBytes(dataUrl.slice(comma + 1));
}

/** The last part of a path, whichever separator it uses. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}
