-- Run by neovim_test.sh in a headless Neovim: its built-in LSP client
-- against evkmap lsp. Opens the map EVK_LSP_MAP, waits for the diagnostics
-- and holds them against the findings of evkmap check --all in
-- EVK_LSP_FINDINGS (its JSON form), applies the Fix all certain action,
-- writes the file and waits for the diagnostics of the fixed map, the
-- findings in EVK_LSP_FIXED_FINDINGS.
-- Ends Neovim with status 0, or 1 and a line on standard error.
local evkmap = os.getenv('EVK_LSP_EVKMAP')
local map = os.getenv('EVK_LSP_MAP')

local function fail(message)
  io.stderr:write('neovim: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

vim.cmd('edit ' .. vim.fn.fnameescape(map))
local buffer = vim.api.nvim_get_current_buf()
if vim.bo[buffer].fileformat ~= 'dos' then
  fail('the map is not read as CR LF text: ' .. vim.bo[buffer].fileformat)
end
local client = vim.lsp.start_client({
  name = 'evkmap',
  cmd = { evkmap, 'lsp' },
  root_dir = vim.fn.fnamemodify(map, ':h'),
})
if not client then
  fail('evkmap lsp did not start')
end
vim.lsp.buf_attach_client(buffer, client)

-- The diagnostics against check's findings in the JSON file `name`, both
-- as "line:column message [check]" counted from 0: what differs, or nil.
local function differs_from(name)
  local findings = vim.fn.json_decode(table.concat(vim.fn.readfile(name), '\n')).files[1].findings
  local got = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    table.insert(got, string.format('%04d:%04d %s [%s]', d.lnum, d.col, d.message, d.code))
  end
  local wanted = {}
  for _, f in ipairs(findings) do
    table.insert(wanted, string.format('%04d:%04d %s [%s]', f.line - 1, (f.column or 1) - 1,
      f.message, f.check))
  end
  table.sort(got)
  table.sort(wanted)
  if #got ~= #wanted then
    return string.format('%d diagnostics for %d findings', #got, #wanted)
  end
  for i = 1, #wanted do
    if got[i] ~= wanted[i] then
      return 'diagnostic ' .. got[i] .. ', but check found ' .. wanted[i]
    end
  end
  return nil
end

-- Waits until the diagnostics are the findings in `name`.
local function expect_findings(name, when)
  local difference
  vim.wait(10000, function()
    difference = differs_from(name)
    return difference == nil
  end, 20)
  if difference then
    fail(when .. ': ' .. difference)
  end
end

-- 1. The diagnostics: check's findings, each at its line and column.
expect_findings(os.getenv('EVK_LSP_FINDINGS'), 'the map opened')

-- 2. Fix all certain, applied and written.
local params = vim.lsp.util.make_range_params(0, 'utf-16')
params.context = { diagnostics = {}, only = { 'source.fixAll' } }
local answers = vim.lsp.buf_request_sync(buffer, 'textDocument/codeAction', params, 10000)
local action
for _, answer in pairs(answers or {}) do
  for _, offered in ipairs(answer.result or {}) do
    if offered.kind == 'source.fixAll' then action = offered end
  end
end
if not action then
  fail('no Fix all certain action was offered')
end
if action.title ~= 'Fix all certain' then
  fail('the action is called ' .. action.title)
end
vim.lsp.util.apply_workspace_edit(action.edit, 'utf-16')
vim.cmd('write')

-- 3. The server followed the edits (as changes of ranges): its diagnostics
-- are those of the fixed map.
expect_findings(os.getenv('EVK_LSP_FIXED_FINDINGS'), 'the map fixed')

vim.lsp.stop_client(client)
vim.cmd('qall!')
