// Writes the ag-psd twins: one layered 8-bit document as a version-1 and a
// large-document (version 2) file, each with PackBits and with ZIP channel
// data. Run from a folder where `npm install ag-psd` has been done:
//   NODE_PATH=<that folder>/node_modules node make_agpsd.js OUTDIR
// The pictures follow picture() below; the tests recompute it.
const fs = require('fs');
const path = require('path');
const { writePsdBuffer } = require('ag-psd');

// Layer k's pixel at (x, y): straight RGBA, transparency never 0 so that
// every colour survives the writer.
function picture(k, width, height, withAlpha) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = (y * width + x) * 4;
      data[i] = (x * 7 + k * 40) & 255;
      data[i + 1] = (y * 9 + k * 13) & 255;
      data[i + 2] = (x * y + k) & 255;
      data[i + 3] = withAlpha ? 255 - (((x + y) * 5) % 200) : 255;
    }
  }
  return { width, height, data };
}

function document() {
  return {
    width: 48,
    height: 32,
    imageData: picture(9, 48, 32, false),
    children: [
      { name: 'ground', left: 0, top: 0, imageData: picture(0, 48, 32, false) },
      { name: 'disc', left: 5, top: 6, opacity: 0.5, blendMode: 'multiply', imageData: picture(1, 20, 14, true) },
      {
        name: 'folder',
        opened: true,
        children: [
          // Partly off the canvas, above and to the left.
          { name: 'off the edge', left: -4, top: 20, imageData: picture(2, 16, 16, true) },
          {
            name: 'masked', left: 30, top: 2, hidden: true, imageData: picture(3, 12, 10, true),
            mask: { left: 32, top: 4, imageData: picture(4, 6, 5, false), defaultColor: 255 },
          },
        ],
      },
    ],
  };
}

const out = process.argv[2] || '.';
for (const [psb, compress] of [[false, false], [true, false], [false, true], [true, true]]) {
  const name = `agpsd-layers-${compress ? 'zip' : 'rle'}.${psb ? 'psb' : 'psd'}`;
  fs.writeFileSync(path.join(out, name), writePsdBuffer(document(), { psb, compress }));
}
