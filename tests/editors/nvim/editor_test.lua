-- Neovim with the installed Lua setup: the real cadenzor-lsp publishes the
-- score's error where it stands, and playing from the cursor marks the notes
-- that the player reports sounding and clears them when it stops.
local harness = dofile(vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':p:h') .. '/harness.lua')
local check = harness.check

local cadenzor, buf = harness.open({ 'Q 1 2 M', 'V2 3 4 M W. 5' })
check(vim.bo[buf].filetype == 'cadenzor', 'filetype is ' .. vim.bo[buf].filetype)

-- W. is 288 units: error 6, reported just after the duration.
local found = vim.wait(10000, function()
  return #vim.diagnostic.get(buf) > 0
end, 50)
check(found, 'no diagnostics from cadenzor-lsp')
if found then
  local diagnostic = vim.diagnostic.get(buf)[1]
  check(diagnostic.lnum == 1 and diagnostic.col == 11, 'error at ' .. diagnostic.lnum .. ':' .. diagnostic.col)
  check(diagnostic.message:find('^error 6:') ~= nil, diagnostic.message)
end

-- Mended, the score compiles and the error goes; then play from the cursor
-- on the second line, which is bar 2.
vim.api.nvim_buf_set_lines(buf, 1, 2, false, { 'V2 3 4 M W:. 5' })
check(vim.wait(10000, function()
  return #vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR }) == 0
end, 50), 'the error stays after the change')
vim.api.nvim_win_set_cursor(0, { 2, 0 })
cadenzor.play()
local function marks()
  local found = {}
  for _, mark in ipairs(vim.api.nvim_buf_get_extmarks(buf, cadenzor.namespace, 0, -1, {})) do
    table.insert(found, mark[2] .. ':' .. mark[3])
  end
  return table.concat(found, ' ')
end
check(vim.wait(5000, function() return marks() == '0:2' end, 20), 'first position marked: ' .. marks())
check(vim.wait(5000, function() return marks() == '1:0 1:8' end, 20), 'second position marked: ' .. marks())
cadenzor.stop()
check(vim.wait(5000, function() return not cadenzor.playing() end, 20), 'the player did not end')
check(marks() == '', 'marks left after the stop: ' .. marks())
local control = vim.fn.readfile(os.getenv('CADENZOR_CONTROL_LOG'))
check(#control >= 2, 'control lines: ' .. vim.inspect(control))
if #control >= 2 then
  local play = vim.fn.json_decode(control[1])
  check(play.command == 'play' and play.bar == 2, 'first control line: ' .. control[1])
  check(vim.fn.json_decode(control[2]).command == 'stop', 'second control line: ' .. control[2])
end

harness.finish()
