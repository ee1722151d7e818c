% orvistane opens its windows every time, also on an X server that resets
% when its last client leaves (as xvfb-run's and display managers' do), after
% a clear with windows open (which leaves the module loaded) and after the
% module was unloaded and loaded again: a connection made while
% the server resets is refused or dropped, so the module must never be the
% one to leave it without clients.
1;
function [display, pid] = start_resetting_server ()
  % A server of our own, without -noreset; its number comes from -displayfd
  % once it listens. No client connects before the module does.
  fdfile = [tempname() '.display'];
  % Bounded by `timeout`, should this test be ended before it can stop it.
  [status, out] = system (sprintf ('timeout 300 Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"%s" >/dev/null 2>&1 & echo $!', fdfile));
  pid = str2double (out);
  assert (status == 0 && pid > 0, 'Xvfb did not start');
  assert (wait_until (@() numel (strtrim (fileread_if_there (fdfile))) > 0, 20), 'Xvfb did not start');
  display = [':' strtrim(fileread (fdfile))];
  delete (fdfile);
end
function text = fileread_if_there (file)
  text = '';
  if (exist (file, 'file'))
    text = fileread (file);
  end
end

[display, pid] = start_resetting_server ();
cleanup = onCleanup (@() kill (pid, 15));
setenv ('DISPLAY', display);
V = [0 1 0; 0 0 1; 0 0 0];
F = [0; 1; 2];
% Rounds of four windows, a clear with windows open (the module stays
% loaded, its windows too) and four more, closing one window before the
% clear every other round; then the user closes every window, the next call
% releases the module and clearing unloads it, so that the next round's
% windows come from a module loaded afresh, on a server that may be
% resetting.
for round = 1:6
  [text, message] = capture_output ('for k = 1:4, assert (orvistane (V, F), k - 1); end');
  assert (message, '');
  for k = 0:3
    assert (xwin ('wait', sprintf ('Kelvane %02d', k)), 0, sprintf ('round %d: window %d not open', round, k));
  end
  if (mod (round, 2) == 0)
    capture_output ('orvistane ([], []);');
  end
  capture_output ('clear orvistane');
  assert (mislocked ('orvistane'));
  [text, message] = capture_output ('for k = 1:4, w = orvistane (V, F); end');
  assert (message, '');
  assert (w, 7);
  for k = 0:7
    if (mod (round, 2) == 0 && k == 3)
      continue;                                     % closed before the clear
    end
    assert (xwin ('wait', sprintf ('Kelvane %02d', k)), 0, sprintf ('round %d, after clear: window %d not open', round, k));
  end
  lastwarn ('');
  capture_output ('orvistane ([], []);');
  assert (lastwarn (), '');                          % no window failed
  for k = 0:6
    xwin ('close', sprintf ('Kelvane %02d', k));
  end
  for k = 0:7
    assert (xwin ('gone', sprintf ('Kelvane %02d', k)), 0, sprintf ('round %d: window %d not closed', round, k));
  end
  assert (wait_until (@() (numel (evalc ('orvistane ([], []);')) >= 0) && ! mislocked ('orvistane'), 30));
  capture_output ('clear orvistane');
end
disp PASS
