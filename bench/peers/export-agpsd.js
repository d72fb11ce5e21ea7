// ag-psd as a black box: the composite and every layer written as PNG files.
// Node has no canvas here (node-canvas needs a prebuilt binary or a native
// build), so pictures are read as image data and encoded by pngjs with its
// defaults.
const fs = require('fs');
const path = require('path');
const { readPsd, initializeCanvas } = require('ag-psd');
const { PNG } = require('pngjs');
initializeCanvas(() => { throw new Error('no canvas here'); },
                 (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));
const psd = readPsd(fs.readFileSync(process.argv[2]), { useImageData: true, skipThumbnail: true });
const out = process.argv[3];
let written = 0;
const save = (name, image) => {
  const data = Buffer.from(image.data.buffer, image.data.byteOffset, image.data.byteLength);
  fs.writeFileSync(path.join(out, name), PNG.sync.write({ width: image.width, height: image.height, data }));
  written++;
};
if (psd.imageData) save('composite.png', psd.imageData);
const walk = (children) => {
  for (const c of children || []) {
    if (c.imageData) save('layer-' + written + '.png', c.imageData);
    walk(c.children);
  }
};
walk(psd.children);
if (written === 0) process.exit(1);
