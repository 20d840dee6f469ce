// @vitest-environment node
// The demo seed that `scripts/run.sh --standin` runs, against the fake back end,
// read back through the real back-end client as the screens read it.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';
import { backend } from '../../src/core/backend';
import { userByNickname } from '../backend/state.mjs';
import { nativeOnWindow, useFakeBackend } from '../fake/harness';

const live = useFakeBackend(nativeOnWindow);
const seedScript = join(import.meta.dirname, '..', 'backend', 'demo_seed.mjs');

async function seedAndSignIn(nickname: string) {
  await promisify(execFile)(process.execPath, [seedScript, live.fake.origin]);
  const user = userByNickname(live.fake.state, nickname)!;
  const { accessToken, refreshToken } = live.fake.issueTokens(user.id);
  live.h.session = JSON.stringify({ accessToken, refreshToken, expiresAt: Date.now() + 60_000, userId: user.id });
}

/** Width and height from a PNG's header chunk. */
const pngSize = (png: Buffer) => [png.readUInt32BE(16), png.readUInt32BE(20)];

describe('the demo seed', () => {
  it('gives Steve coins, a bought hat and two skins, wearing the last one', async () => {
    await seedAndSignIn('Steve');

    const shop = await backend.getShop();
    expect(shop.coins).toBe(370);
    expect(shop.items.filter((item) => item.owned).map((item) => item.id)).toStrictEqual(['beanie', 'pumpkin']);

    const { skins } = await backend.listSkins();
    expect(skins.map(({ name, model, active }) => ({ name, model, active }))).toStrictEqual([
      { name: 'Лето', model: 'classic', active: false },
      { name: 'Классика', model: 'classic', active: true },
    ]);
    expect((await backend.getProfile()).skinUrl).toBe(skins[1]!.url);
    for (const skin of skins) {
      const picture = await fetch(live.fake.origin + new URL(skin.url).pathname);
      expect(picture.headers.get('content-type')).toBe('image/png');
      expect(pngSize(Buffer.from(await picture.arrayBuffer()))).toStrictEqual([64, 64]);
    }
  });

  it('gives Alex a few coins and nothing bought yet', async () => {
    await seedAndSignIn('Alex');
    const shop = await backend.getShop();
    expect(shop.coins).toBe(60);
    expect(shop.items.filter((item) => item.owned && item.price > 0)).toStrictEqual([]);
  });
});
