// The page's elements, by their ids (workbench.html.in).
export const $ = (id) => document.getElementById(id);
// The bytes of base64 text (the module's, and the files evkmap edit put
// into the page), in one pass.
export function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
