function [text, message] = capture_output (code)
  % [text, message] = capture_output (code): evaluates CODE in the caller's
  % workspace and returns what it printed (mexPrintf text, progress dots),
  % also when it fails: MESSAGE is then the error's message, else ''.
  message = '';
  text = evalc ('try, evalin (''caller'', code); catch err__, message = err__.message; end');
end
