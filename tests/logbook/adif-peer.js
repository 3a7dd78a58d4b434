// Reads an ADIF file with the npm package adif-parser-ts and prints what it
// found as JSON: {"header": {...}, "records": [{...}, ...]}.
const fs = require('fs');
const { AdifParser } = require('adif-parser-ts');
const text = fs.readFileSync(process.argv[2], 'utf8');
process.stdout.write(JSON.stringify(AdifParser.parseAdi(text)));
