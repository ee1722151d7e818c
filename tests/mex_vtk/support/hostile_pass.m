function hostile_pass (module, valid, varargin)
  % hostile_pass (module, valid, name, value, ...): calls the module with
  % every argument list of hostile_cases (valid), in an Octave of its own
  % under an address-space cap, one call a case, and fails naming the case
  % when that Octave crashes, hangs or runs out of time, or when a call
  % raises an error without the module's name.
  % Each call is asked for 0 to 2 outputs in turn. A call may fail with the
  % module's error or return: both are fine; the module must not end or stall
  % the process.
  %
  % Options:
  %   'setup'    Octave code run in that process before the cases (default '')
  %   'cap_mb'   the address-space cap in MiB above what a fresh Octave maps
  %              with the module loaded (default 3072)
  %   'seconds'  time for the whole pass (default 60)
  %   'paths'    folders for the module's Octave path (default: the current path's
  %              folders that hold the module)
  opts = struct ('setup', '', 'cap_mb', 3072, 'seconds', 60, 'paths', {{}});
  for k = 1:2:numel (varargin)
    opts.(varargin{k}) = varargin{k + 1};
  end
  if (isempty (opts.paths))
    opts.paths = {fileparts(which (module)), fileparts(mfilename ('fullpath'))};
    common = fullfile (getenv ('KELVANE_SOURCE_DIR'), 'tests', 'mex', 'support');
    if (exist (common, 'dir'))
      opts.paths{end + 1} = common;
    end
  end
  work = tempname ();
  mkdir (work);
  % KELVANE_KEEP_HOSTILE set: the folder (scripts, output, standard error) stays.
  if (isempty (getenv ('KELVANE_KEEP_HOSTILE')))
    cleanup = onCleanup (@() remove_folder (work));
  else
    printf ('hostile_pass: %s in %s\n', module, work);
  end
  save ('-binary', fullfile (work, 'valid.bin'), 'valid');

  % What the process maps before any case: the cap is set above it.
  probe = sprintf ('%s\ntry, %s (); catch, end\nprintf (''mapped %%d\\n'', sscanf (fileread (''/proc/self/statm''), ''%%d'', 1) * 4);\n', ...
                   opts.setup, module);
  [status, out] = run_octave (work, 'probe.m', probe, 0, opts);
  mapped = regexp (out, 'mapped (\d+)', 'tokens', 'once');
  if (status != 0 || isempty (mapped))
    error ('hostile_pass: %s: the probe did not run (status %d):\n%s', module, status, out);
  end
  cap_kb = str2double (mapped{1}) + opts.cap_mb * 1024;

  body = sprintf ([
    '%s\n' ...
    'load (''valid.bin'');\n' ...
    'cases = hostile_cases (valid);\n' ...
    'printf (''cases %%d\\n'', rows (cases));\n' ...
    'for k = 1:rows (cases)\n' ...
    '  nout = mod (k, 3);\n' ...
    '  printf (''case %%d\\n'', k); fflush (stdout);\n' ...
    '  out = cell (1, nout);\n' ...
    '  try\n' ...
    '    [out{:}] = %s (cases{k, 2}{:});\n' ...
    '    printf (''returned %%d\\n'', k);\n' ...
    '  catch err\n' ...
    '    printf (''failed %%d %%s\\n'', k, strrep (err.message, "\\n", '' ''));\n' ...
    '  end\n' ...
    '  fflush (stdout);\n' ...
    'end\n' ...
    'printf (''done\\n'');\n'], opts.setup, module);
  [status, out] = run_octave (work, 'pass.m', body, cap_kb, opts);
  cases = hostile_cases (valid);
  started = regexp (out, '^case (\d+)$', 'tokens', 'lineanchors');
  last = 0;
  if (! isempty (started))
    last = str2double (started{end}{1});
  end
  if (status != 0 || isempty (regexp (out, '^done$', 'once', 'lineanchors')))
    what = 'before the first case';
    if (last > 0)
      what = sprintf ('in case %d (%s)', last, cases{last, 1});
    end
    error ('hostile_pass: %s ended with status %d %s; its last lines:\n%s', module, status, what, tail_lines (out, 15));
  end
  % Every failure is the module's own error (Octave prefixes its name).
  failures = regexp (out, '^failed (\d+) (.*)$', 'tokens', 'lineanchors', 'dotexceptnewline');
  for j = 1:numel (failures)
    text = failures{j}{2};
    if (! strncmp (text, [module ': '], numel (module) + 2))
      k = str2double (failures{j}{1});
      error ('hostile_pass: %s, case %d (%s): an error not from the module: %s', module, k, cases{k, 1}, text);
    end
  end
  returned = numel (regexp (out, '^returned \d+$', 'lineanchors'));
  if (returned + numel (failures) != rows (cases))
    error ('hostile_pass: %s: %d of %d cases accounted for', module, returned + numel (failures), rows (cases));
  end
  printf ('%s: %d hostile calls, %d refused, %d returned\n', module, rows (cases), numel (failures), returned);
end

function [status, out] = run_octave (work, name, code, cap_kb, opts)
  fid = fopen (fullfile (work, name), 'w');
  fputs (fid, code);
  fclose (fid);
  limit = 'unlimited';
  if (cap_kb > 0)
    limit = sprintf ('%d', round (cap_kb));
  end
  args = sprintf (' -p "%s"', opts.paths{:});
  % stderr is kept apart: window threads print there.
  [status, out] = system (sprintf ('cd "%s" && ulimit -v %s && timeout -k 5 %d octave-cli --norc -q%s "%s" 2>stderr.txt', ...
                                   work, limit, opts.seconds, args, name));
end

function remove_folder (folder)
  confirm_recursive_rmdir (false, 'local');
  rmdir (folder, 's');
end

function text = tail_lines (out, n)
  lines = strsplit (strtrim (out), "\n");
  text = strjoin (lines(max (1, end - n + 1):end), "\n");
end
