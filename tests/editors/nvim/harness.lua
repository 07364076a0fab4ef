-- What the Neovim test scripts share: the failures they collect, the installed
-- setup on the runtime path, a score opened from a scratch folder, and the
-- ending that turns the failures into Neovim's exit code.
-- $CADENZOR_VIMFILES is the installed vimfiles directory, $CADENZOR_BIN its bin.
local harness = { failures = {} }

function harness.check(ok, what)
  if not ok then
    table.insert(harness.failures, what)
  end
end

-- Sets the plugin up and edits a new score of `lines`: the plugin, the buffer.
function harness.open(lines)
  vim.opt.runtimepath:prepend(os.getenv('CADENZOR_VIMFILES'))
  -- Startup ran the file type detection before the runtime path held ours.
  vim.cmd('filetype plugin on')
  vim.cmd('runtime! ftdetect/cadenzor.vim')
  local cadenzor = require('cadenzor')
  cadenzor.setup({ cmd = { os.getenv('CADENZOR_BIN') .. '/cadenzor-lsp' }, live = os.getenv('CADENZOR_LIVE') })
  harness.dir = vim.fn.tempname()
  vim.fn.mkdir(harness.dir)
  local path = harness.dir .. '/song.cdz'
  vim.fn.writefile(lines, path)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  return cadenzor, vim.api.nvim_get_current_buf()
end

function harness.finish()
  vim.fn.delete(harness.dir, 'rf')
  if #harness.failures == 0 then
    vim.cmd('qall!')
  end
  io.stderr:write(table.concat(harness.failures, '\n') .. '\n')
  vim.cmd('cquit!')
end

return harness
