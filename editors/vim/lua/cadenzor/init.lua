-- Neovim's side of Cadenzor: starts cadenzor-lsp for score buffers with the
-- built-in client, and plays from the cursor through cadenzor-live while the
-- notes that sound are marked in the buffer. Needs Neovim 0.7 or later: it
-- uses only what 0.7 has (vim.lsp.start_client, nvim_create_autocmd), so that
-- Debian's 0.7.2 and current releases run the same code.
local M = {}

M.config = {
  cmd = { 'cadenzor-lsp' },
  live = 'cadenzor-live',
  settings = {},        -- sent as the server's configuration: { warnings = false, disabledWarnings = { ... } }
  follow = false,       -- scroll with the playhead
  highlight = 'Search', -- the highlight group of the notes sounding
}

local clients = {}      -- client id by root directory
local playback = nil    -- { job, buf } while a play runs
M.namespace = vim.api.nvim_create_namespace('cadenzor-playhead')

local function decode(line)
  local ok, value = pcall(vim.fn.json_decode, line)
  if ok then
    return value
  end
  return nil
end

function M.attach(buf)
  local root = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(buf), ':p:h')
  local config = {
    name = 'cadenzor',
    cmd = M.config.cmd,
    root_dir = root,
    init_options = { cadenzor = M.config.settings },
    settings = { cadenzor = M.config.settings },
  }
  if vim.lsp.start ~= nil then
    -- 0.8 and later: one client per root, reused; start_client is deprecated there.
    vim.lsp.start(config, { bufnr = buf })
    return
  end
  local id = clients[root]
  if id == nil or vim.lsp.get_client_by_id(id) == nil then
    id = vim.lsp.start_client(config)
    clients[root] = id
  end
  if id ~= nil then
    vim.lsp.buf_attach_client(buf, id)
  end
end

-- The bar that the outline places at `line` (0-based) and `character`, or 1.
local function barAt(buf, line)
  local params = { textDocument = vim.lsp.util.make_text_document_params(buf) }
  local replies = vim.lsp.buf_request_sync(buf, 'textDocument/documentSymbol', params, 2000) or {}
  for _, reply in pairs(replies) do
    for _, part in ipairs(reply.result or {}) do
      for _, bar in ipairs(part.children or {}) do
        if bar.range.start.line <= line and line <= bar.range['end'].line then
          local number = tonumber(string.match(bar.name, '^bar (%d+)'))
          if number then
            return number
          end
        end
      end
    end
  end
  return 1
end

local function clearMarks(buf)
  if vim.api.nvim_buf_is_valid(buf) then
    vim.api.nvim_buf_clear_namespace(buf, M.namespace, 0, -1)
  end
end

-- Marks each sounding note of a position event: its line and column count
-- characters as the server's positions do (UTF-16 units).
local function markNotes(buf, event)
  clearMarks(buf)
  local first = nil
  for _, note in ipairs(event.notes or {}) do
    local row = note.line - 1
    local text = vim.api.nvim_buf_get_lines(buf, row, row + 1, false)[1]
    if text ~= nil then
      local ok, start = pcall(vim.str_byteindex, text, note.column - 1, true)
      if ok then
        vim.api.nvim_buf_set_extmark(buf, M.namespace, row, start, {
          end_col = math.min(start + 1, #text),
          hl_group = M.config.highlight,
        })
        first = first or row
      end
    end
  end
  if M.config.follow and first ~= nil then
    for _, win in ipairs(vim.fn.win_findbuf(buf)) do
      vim.api.nvim_win_set_cursor(win, { first + 1, 0 })
    end
  end
end

function M.stop()
  if playback ~= nil then
    pcall(vim.fn.chansend, playback.job, '{"command":"stop"}\n')
    pcall(vim.fn.chanclose, playback.job, 'stdin')
  end
end

-- Plays from the bar at the cursor to the end, or bars `from`..`to` (looping
-- when `loop`), marking the notes as they sound.
function M.play(opts)
  opts = opts or {}
  M.stop()
  local buf = vim.api.nvim_get_current_buf()
  local path = vim.api.nvim_buf_get_name(buf)
  local from = opts.from or barAt(buf, vim.api.nvim_win_get_cursor(0)[1] - 1)
  local command = { command = 'play', bar = from }
  if opts.to ~= nil then
    command.to = opts.to
    command.loop = opts.loop == true
  end
  local partial = ''
  local job = vim.fn.jobstart({ M.config.live, path, '--positions', '-', '--control', '-' }, {
    on_stdout = function(_, data)
      -- data holds whole lines but the last, which continues in the next call.
      data[1] = partial .. data[1]
      partial = data[#data]
      for i = 1, #data - 1 do
        local event = decode(data[i])
        if event ~= nil and event.event == 'position' then
          markNotes(buf, event)
        elseif event ~= nil and event.event == 'end' then
          clearMarks(buf)
        end
      end
    end,
    on_exit = function()
      clearMarks(buf)
      playback = nil
    end,
  })
  if job <= 0 then
    vim.notify('cadenzor: cannot start ' .. M.config.live, vim.log.levels.ERROR)
    return
  end
  playback = { job = job, buf = buf }
  vim.fn.chansend(job, vim.fn.json_encode(command) .. '\n')
end

function M.playing()
  return playback ~= nil
end

function M.setup(opts)
  M.config = vim.tbl_deep_extend('force', M.config, opts or {})
  local group = vim.api.nvim_create_augroup('cadenzor', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'cadenzor',
    callback = function(args)
      M.attach(args.buf)
    end,
  })
  vim.api.nvim_create_user_command('CadenzorPlay', function(args)
    if args.range == 2 then
      local buf = vim.api.nvim_get_current_buf()
      M.play({ from = barAt(buf, args.line1 - 1), to = barAt(buf, args.line2 - 1), loop = args.bang })
    else
      M.play()
    end
  end, { range = true, bang = true, desc = 'Play from the bar at the cursor (a range: those bars, ! loops)' })
  vim.api.nvim_create_user_command('CadenzorStop', M.stop, { desc = 'Stop the playback' })
end

return M
