-- Neovim playing through the real cadenzor-live, its sound going to SDL's
-- disk driver: the marks land on the notes of the bar played from, move on
-- to the next bar's notes as the frames are played, and go when it stops.
-- $CADENZOR_LIVE is the player and $SDL_DISKAUDIOFILE where the frames go.
local harness = dofile(vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':p:h') .. '/harness.lua')
local check = harness.check

local cadenzor, buf = harness.open({ 'Z1 =80', 'V1 Q 1 2 3 4 V2 W 1 M', 'V1 Q 5 6 7 1\' V2 W 5 M', 'V1 Q 2 3 4 5 V2 W 3 M' })
check(vim.wait(10000, function() return #vim.lsp.buf_get_clients(buf) > 0 end, 50), 'no language server attached')
vim.wait(10000, function()
  local client = vim.lsp.buf_get_clients(buf)[1]
  return client ~= nil and client.initialized
end, 50)

-- From the cursor on the third line: bar 2.
vim.api.nvim_win_set_cursor(0, { 3, 0 })
cadenzor.play()
local seen = {}
local order = {}
vim.wait(15000, function()
  for _, mark in ipairs(vim.api.nvim_buf_get_extmarks(buf, cadenzor.namespace, 0, -1, {})) do
    local key = mark[2] .. ':' .. mark[3]
    if not seen[key] then
      seen[key] = true
      table.insert(order, key)
    end
  end
  return seen['3:7'] == true  -- bar 3's second note in voice 1
end, 10)
local text = table.concat(order, ' ')
check(order[1] == '2:5' or order[1] == '2:19', 'the first marks are on bar 2\'s first notes: ' .. text)
check(seen['2:5'] and seen['2:7'] and seen['2:9'] and seen['2:19'], 'bar 2\'s notes were marked as they sounded: ' .. text)
check(seen['3:7'], 'the marks moved on to bar 3: ' .. text)
for key in pairs(seen) do
  check(tonumber(key:match('^(%d+)')) >= 2, 'a mark before the bar played from: ' .. key)
end
local frames = vim.fn.getfsize(os.getenv('SDL_DISKAUDIOFILE'))
check(frames > 22050, 'the device took ' .. frames .. ' bytes')
cadenzor.stop()
check(vim.wait(5000, function() return not cadenzor.playing() end, 20), 'the player did not end after stop')
check(#vim.api.nvim_buf_get_extmarks(buf, cadenzor.namespace, 0, -1, {}) == 0, 'marks left after the stop')

harness.finish()
