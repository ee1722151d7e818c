function [status, out] = xwin (varargin)
  % [status, out] = xwin (command, title, ...): runs tests/support/kelvane_xwin
  % (wait, gone, frame, count, capture, close; see its source) on the display
  % and returns its exit status (0: done) and output.
  program = fullfile (getenv ('KELVANE_BINARY_DIR'), 'tests', 'support', 'kelvane_xwin');
  args = cellfun (@(a) ['"' a '"'], varargin, 'UniformOutput', false);
  [status, out] = system (strjoin ([{program}, args], ' '));
end
