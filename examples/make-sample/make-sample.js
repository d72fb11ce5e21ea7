// Writes ../sample.psd: a small layered RGB document made from pictures
// generated here, with a group, a hidden layer and a layer mask.
//   cd examples/make-sample && npm install && node make-sample.js
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsdBuffer } = require('ag-psd');

const W = 160;
const H = 120;

function picture(width, height, pixel) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = pixel(x, y);
      const i = (y * width + x) * 4;
      data[i] = r; data[i + 1] = g; data[i + 2] = b; data[i + 3] = a;
    }
  }
  return { width, height, data };
}

// Bottom to top, as the file stores them.
const background = picture(W, H, (x, y) => [40 + x, 60 + y, 200 - x, 255]);
const disc = picture(64, 64, (x, y) => {
  const d = Math.hypot(x - 31.5, y - 31.5);
  return d < 30 ? [230, 80, 40, 255] : d < 32 ? [230, 80, 40, Math.round((32 - d) * 127)] : [0, 0, 0, 0];
});
const discMask = picture(64, 64, (x) => { const v = Math.min(255, x * 8); return [v, v, v, 255]; });
const note = picture(40, 20, () => [255, 255, 0, 255]);
const stripes = picture(W, 16, (x) => ((x >> 3) & 1 ? [20, 20, 20, 255] : [240, 240, 240, 128]));

// The composite a flattening editor would store: normal blending, the
// hidden layer left out, the mask applied, the stripes at opacity 180.
const merged = picture(W, H, (x, y) => {
  const i = (y * W + x) * 4;
  let r = background.data[i], g = background.data[i + 1], b = background.data[i + 2];
  const over = (pr, pg, pb, pa) => {
    const a = pa / 255;
    r = Math.round(pr * a + r * (1 - a));
    g = Math.round(pg * a + g * (1 - a));
    b = Math.round(pb * a + b * (1 - a));
  };
  const dx = x - 48, dy = y - 30;
  if (dx >= 0 && dx < 64 && dy >= 0 && dy < 64) {
    const j = (dy * 64 + dx) * 4;
    over(disc.data[j], disc.data[j + 1], disc.data[j + 2], disc.data[j + 3] * discMask.data[j] / 255);
  }
  const sy = y - 96;
  if (sy >= 0 && sy < 16) {
    const j = (sy * W + x) * 4;
    over(stripes.data[j], stripes.data[j + 1], stripes.data[j + 2], stripes.data[j + 3] * 180 / 255);
  }
  return [r, g, b, 255];
});

const psd = {
  width: W,
  height: H,
  imageData: merged,
  children: [
    { name: 'Background', top: 0, left: 0, imageData: background },
    {
      name: 'Shapes',
      opened: true,
      children: [
        {
          name: 'Disc',
          top: 30, left: 48,
          imageData: disc,
          mask: { top: 30, left: 48, bottom: 94, right: 112, defaultColor: 0, imageData: discMask },
        },
        { name: 'Hidden note', top: 8, left: 8, hidden: true, imageData: note },
      ],
    },
    { name: 'Stripes', top: 96, left: 0, opacity: 180 / 255, imageData: stripes },
  ],
};

const buffer = writePsdBuffer(psd, { generateThumbnail: false, compress: false });
const out = path.join(__dirname, '..', 'sample.psd');
fs.writeFileSync(out, buffer);
console.log(`wrote ${out} (${buffer.length} bytes)`);
