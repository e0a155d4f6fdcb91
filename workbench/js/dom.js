// The page's elements, by their ids (workbench.html.in).
export const $ = (id) => document.getElementById(id);
