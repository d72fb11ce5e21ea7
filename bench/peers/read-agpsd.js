// ag-psd as a black box: reads the document with its composite and every
// layer's pixels decoded into image data. Node has no canvas: image data are
// plain arrays, and a canvas is never asked for (thumbnails are skipped).
const fs = require('fs');
const { readPsd, initializeCanvas } = require('ag-psd');
initializeCanvas(() => { throw new Error('no canvas here'); },
                 (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));
const psd = readPsd(fs.readFileSync(process.argv[2]), { useImageData: true, skipThumbnail: true });
let layers = 0;
const walk = (children) => { for (const c of children || []) { if (c.imageData) layers++; walk(c.children); } };
walk(psd.children);
if (!psd.imageData && layers === 0) process.exit(1);
