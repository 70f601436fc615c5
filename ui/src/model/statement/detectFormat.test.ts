// @vitest-environment node
import { expect, test } from "vitest";
import { detectFormat } from "./detectFormat";

test.each([
  { name: "OFX 1.x header", text: "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\n\r\n<OFX>\r\n", format: "ofx" },
  { name: "OFX 2.x processing instruction", text: '<?xml version="1.0"?>\n<?OFX OFXHEADER="200" VERSION="211"?>\n<OFX>', format: "ofx" },
  { name: "OFX without its header", text: "\n<OFX><SIGNONMSGSRSV1>", format: "ofx" },
  { name: "CAMT.053", text: '<?xml version="1.0"?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02">', format: "camt" },
  { name: "CAMT.052 with a prefix", text: '<c:Document xmlns:c="urn:iso:std:iso:20022:tech:xsd:camt.052.001.08">', format: "camt" },
  {
    name: "a CAMT of an unknown version is still CAMT",
    text: '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.99">',
    format: "camt",
  },
  { name: "QIF with its type line", text: "!Type:Bank\nD1/ 5'24\nT-12.50\n^\n", format: "qif" },
  { name: "QIF of an account list", text: "!Account\nNChecking\nTBank\n^\n", format: "qif" },
  { name: "QIF without the type line", text: "D01/05/2024\nT-12.50\nPCoffee\n^\nD01/06/2024\nT100\n^\n", format: "qif" },
  { name: "CSV with a header starting like a QIF date line", text: "Date,Amount\n2024-01-05,12\n", format: "csv" },
  { name: "CSV", text: "\uFEFFdate;amount\n05.01.2024;1,5\n", format: "csv" },
  { name: "XML of another kind", text: '<?xml version="1.0"?>\n<invoice><total>12</total></invoice>', format: "unknown" },
])("$name → $format", ({ text, format }) => {
  expect(detectFormat(text)).toBe(format);
});
