% orvistane under an address-space cap (ulimit -v), many windows opened at
% once: the graphics stack under VTK ends the process when it runs out of
% memory in a window's set-up, so a window is begun only with room for it;
% the others are refused with a message, and closing them all returns.
% Each run is an Octave of its own, whose end and output are checked here.
1;
function [status, out] = run_capped (cap_kb, code)
  script = [tempname() '.m'];
  fid = fopen (script, 'w');
  fputs (fid, code);
  fclose (fid);
  cleanup = onCleanup (@() delete (script));
  bin = getenv ('KELVANE_BINARY_DIR');
  src = getenv ('KELVANE_SOURCE_DIR');
  paths = {fullfile(bin, 'mexbin'), fullfile(src, 'tests', 'mex', 'support'), fullfile(src, 'tests', 'mex_vtk', 'support')};
  args = sprintf (' -p "%s"', paths{:});
  limit = 'unlimited';
  if (cap_kb > 0)
    limit = sprintf ('%d', round (cap_kb));
  end
  [status, out] = system (sprintf ('ulimit -v %s && timeout 100 octave-cli --norc -q%s "%s" 2>&1', limit, args, script));
end
function check (ok, out)
  % Shows the run's output when it did not go as it should.
  if (! ok)
    error ('orvistane_memory_xtest: a check failed; the run printed:\n%s', out);
  end
end
function n = matches (text, pattern)
  n = numel (regexp (text, pattern, 'lineanchors'));
end

% What a fresh Octave maps with the module loaded; the cap leaves room above
% it for a few windows, not for 17.
[status, out] = run_capped (0, "orvistane ([], []); printf ('mapped %d\\n', sscanf (fileread ('/proc/self/statm'), '%d', 1) * 4);");
check (status == 0, out);
base_kb = str2double (regexp (out, 'mapped (\d+)', 'tokens', 'once'){1});
child = [
  "[v, f] = uv_sphere (12, 16);\n" ...
  "for k = 1:17\n" ...
  "  try\n" ...
  "    w = orvistane (v, f);\n" ...
  "    assert (w, k - 1);\n" ...
  "    printf ('opened %d\\n', w);\n" ...
  "  catch err\n" ...
  "    printf ('refused: %s\\n', err.message);\n" ...
  "  end\n" ...
  "end\n" ...
  "pause (2);\n" ...
  "orvistane ([], []);\n" ...                % the most recent window; reports the failures
  "printf ('closed one\\n');\n" ...
  "clear orvistane\n" ...                    % every other window
  "disp PASS\n"];
[status, out] = run_capped (base_kb + 2.5 * 2^20, child);
check (status == 0, out);
check (matches (out, '^PASS$') == 1, out);
check (matches (out, '^closed one$') == 1, out);
opened = matches (out, '^opened \d+$');
refused = matches (out, '^refused: orvistane: not enough memory for another window \(\d+ MB left under the address-space limit, \d+ MB needed\)$');
dropped = matches (out, '^warning: window \d+ could not be shown: not enough memory for another window');
check (opened + refused == 17, out);
check (opened > 0, out);
check (refused + dropped > 0, out);                 % 17 do not fit
check (matches (out, 'could not be shown: (?!not enough memory for another window)') == 0, out);  % no other failure
disp PASS
