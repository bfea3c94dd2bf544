// Writes the example scripts into one script for the page:
//   node bundle_examples.js OUT.js EXAMPLE.host...
// Each example becomes {name, text}, in the order of the file names.
'use strict';
const fs = require('fs');
const path = require('path');

const [out, ...files] = process.argv.slice(2);
const examples = files
  .slice()
  .sort()
  .map((f) => ({ name: path.basename(f, '.host'), text: fs.readFileSync(f, 'latin1') }));
fs.writeFileSync(out, '// Generated from examples/*.host; do not edit.\nwindow.SIS_EXAMPLES = ' +
  JSON.stringify(examples, null, 1) + ';\n');
