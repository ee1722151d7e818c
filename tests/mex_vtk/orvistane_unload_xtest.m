% orvistane is not unloaded while a window's thread runs its code: the
% module is locked in memory (clear leaves it loaded, windows and table as
% they are) until a call finds every window closed; leaving Octave waits for
% the windows, telling which one it waits for. A test hook
% (KELVANE_ORVISTANE_HOLD, a file) keeps a window's thread running while the
% file exists, as a window slow to close would.
1;
function check (ok, out)
  if (! ok)
    error ('orvistane_unload_xtest: a check failed; the run printed:\n%s', out);
  end
end
function text = read_if_there (file)
  text = '';
  if (exist (file, 'file'))
    text = fileread (file);
  end
end

V = [0 1 0; 0 0 1; 0 0 0];
F = [0; 1; 2];

% Cleared with a window open: still loaded, the window still shown and the
% table still its own (the next window is number 2).
evalc ('assert (orvistane (V, F), 0); assert (orvistane (V, F), 1);');
assert (xwin ('wait', 'Kelvane 00'), 0);
assert (xwin ('wait', 'Kelvane 01'), 0);
assert (mislocked ('orvistane'));
lastwarn ('');
clear orvistane
assert (lastwarn (), '');                           % not unloaded
assert (mislocked ('orvistane'));
assert (xwin ('wait', 'Kelvane 00', '0'), 0);
[text, message] = capture_output ('w = orvistane (V, F);');
assert (message, '');
assert (w, 2);
assert (isempty (regexp (text, '^  orvistane, built ', 'lineanchors')));  % no new banner

% One window closed by orvistane, the others by the user: the next call finds
% no window's thread and releases the module, which clearing then unloads.
capture_output ('orvistane ([], []);');
assert (mislocked ('orvistane'));                   % windows 0 and 1 are open
for k = 0:1
  assert (xwin ('close', sprintf ('Kelvane %02d', k)), 0);
  assert (xwin ('gone', sprintf ('Kelvane %02d', k)), 0);
end
% Their threads end just after their windows: each call looks again.
assert (wait_until (@() (numel (evalc ('orvistane ([], []);')) >= 0) && ! mislocked ('orvistane'), 30));
lastwarn ('');
clear orvistane
assert (lastwarn (), 'Unloading mex file.');

% Leaving Octave with a window whose thread is held: the exit hook waits for
% it, says so, and Octave ends with status 0 once the thread has ended.
hold = [tempname() '.hold'];
fclose (fopen (hold, 'w'));
script = [tempname() '.m'];
out = [tempname() '.out'];
done = [tempname() '.status'];
fid = fopen (script, 'w');
fputs (fid, ["evalc ('orvistane ([0 1 0; 0 0 1; 0 0 0], [0; 1; 2]);');\n" ...
             "printf ('opened\\n');\n"]);
fclose (fid);
cleanup = onCleanup (@() cellfun (@(f) unlink (f), {hold, script, out, done}));
bin = getenv ('KELVANE_BINARY_DIR');
% Bounded by `timeout`, should this test be ended before the child is.
system (sprintf (['(KELVANE_ORVISTANE_HOLD="%s" timeout 100 octave-cli --norc -q -p "%s" "%s" > "%s" 2>&1; ' ...
                  'echo $? > "%s") < /dev/null > /dev/null 2>&1 &'], hold, fullfile (bin, 'mexbin'), script, out, done));
waiting = 'Waiting for window 0 to close before unloading.';
check (wait_until (@() ! isempty (strfind (read_if_there (out), waiting)), 60), read_if_there (out));
check (! exist (done, 'file'), read_if_there (out));  % still waiting: the thread is held
unlink (hold);
check (wait_until (@() numel (strtrim (read_if_there (done))) > 0, 60), read_if_there (out));
text = read_if_there (out);
check (str2double (read_if_there (done)) == 0, text);
check (! isempty (strfind (text, 'opened')), text);
check (isempty (strfind (text, 'did not close')), text);
disp PASS
