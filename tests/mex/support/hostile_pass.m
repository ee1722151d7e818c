function hostile_pass (module, calls, varargin)
  % hostile_pass (module, calls, option, value, ...): calls the extension
  % module MODULE with hostile variants of its valid calls and fails unless
  % every call ends in a result or in an error raised through the host's
  % error call (a message "<module>: ..."; or Octave's own when a call that
  % printed its usage leaves an asked output unset), and no call grows the process's
  % resident memory by more than the runaway limit (1 GiB). Meant to run in
  % an Octave of its own under an address-space cap (scripts/with-address-cap),
  % one module per process: the description of each call is printed and
  % flushed before the call, so a call that ends the process (a crash, or a
  % hang stopped by the test's timeout) is the last line printed.
  %
  % CALLS: one row per valid call, {args, nout}: a cell of arguments and the
  % number of outputs to ask for. Each valid call must succeed. Then, per row:
  %   - each argument replaced in turn by every value hostile_values gives
  %     for it (other classes, empty, NaN and Inf, huge, tiny and negative
  %     values, mismatched sizes);
  %   - every numeric scalar argument at once replaced by large sizes
  %     (2^20, whose products wrap only together) and huge values;
  %   - the first k arguments for every k below the count, one and two
  %     arguments more;
  %   - every output count from 0 to nout + 2 but nout.
  % Options (name, value):
  %   'fixed', positions    arguments kept as given (a command name)
  %   'no_huge', positions  arguments whose huge values ask for a long run
  %                         that the caller is entitled to (an iteration
  %                         count that is not capped): not tried
  %   'extra', rows         further argument lists {args, nout} to try; they
  %                         may fail or succeed like the variants
  % Prints a summary line (calls, results, errors) and returns; the caller
  % prints PASS.
  opts = struct ('fixed', [], 'no_huge', [], 'extra', {{}});
  for k = 1:2:numel (varargin)
    opts.(varargin{k}) = varargin{k + 1};
  end
  warning ('off', 'all');
  state = struct ('module', module, 'count', 0, 'results', 0, 'errors', 0, 'faults', {{}});

  for r = 1:rows (calls)
    args = calls{r, 1};
    nout = calls{r, 2};
    [ok, message] = one_call (module, args, nout, sprintf ('valid call %d', r));
    if (! ok)
      error ('hostile_pass: the valid call %d of %s fails: %s', r, module, message);
    end
    for p = 1:numel (args)
      if (any (opts.fixed == p))
        continue;
      end
      values = hostile_values (args{p}, ! any (opts.no_huge == p));
      for v = 1:numel (values)
        changed = args;
        changed{p} = values(v).value;
        state = attempt (state, changed, nout, sprintf ('call %d, argument %d <- %s', r, p, values(v).label));
      end
    end
    % Sizes whose product wraps only together (2^20 cubed is 2^60): every
    % numeric scalar argument at once.
    scalars = find (cellfun (@(a) isnumeric (a) && isscalar (a), args));
    scalars = setdiff (scalars, [opts.fixed(:); opts.no_huge(:)]);
    if (numel (scalars) > 1)
      for big = [2^20, 2^21, 2^31, -2^31, 1e300]
        changed = args;
        changed(scalars) = {big};
        state = attempt (state, changed, nout, sprintf ('call %d, every scalar argument <- %g', r, big));
      end
    end
    for n = 0:numel (args) - 1
      state = attempt (state, args(1:n), nout, sprintf ('call %d, first %d arguments', r, n));
    end
    for more = 1:2
      state = attempt (state, [args, repmat({1}, 1, more)], nout, sprintf ('call %d, %d arguments more', r, more));
    end
    for n = setdiff (0:nout + 2, nout)
      state = attempt (state, args, n, sprintf ('call %d, %d outputs', r, n));
    end
  end
  for e = 1:rows (opts.extra)
    state = attempt (state, opts.extra{e, 1}, opts.extra{e, 2}, sprintf ('extra call %d', e));
  end

  printf ('%s: %d hostile calls, %d results, %d errors\n', module, state.count, state.results, state.errors);
  if (! isempty (state.faults))
    error ('hostile_pass: %s:\n  %s', module, strjoin (state.faults, "\n  "));
  end
end

function state = attempt (state, args, nout, what)
  state.count += 1;
  [ok, message, grown] = one_call (state.module, args, nout, what);
  if (ok)
    state.results += 1;
  else
    state.errors += 1;
    % A module that prints its usage and returns sets no output: Octave's
    % own error then, after a normal return.
    unset = ! isempty (regexp (message, '^element number \d+ undefined in return list$', 'once'));
    if (! unset && ! strncmp (message, [state.module ': '], numel (state.module) + 2))
      state.faults{end + 1} = sprintf ('%s: an error not raised by the module: %s', what, message);
    end
  end
  limit = 1024 ^ 3;
  if (grown > limit)
    state.faults{end + 1} = sprintf ('%s: resident memory grew by %.1f GiB (runaway)', what, grown / 1024 ^ 3);
  end
end

function [ok, message, grown] = one_call (module, args, nout, what)
  % The call as described, its printed text swallowed; grown is how far the
  % resident memory's peak rose above its level before the call.
  printf ('%s\n', what);
  fflush (stdout);
  reset_peak ();
  before = resident ('VmRSS');
  message = '';
  outputs = cell (1, nout);
  try
    evalc ('[outputs{:}] = feval (module, args{:});');
    ok = true;
  catch err
    ok = false;
    message = err.message;
  end
  grown = resident ('VmHWM') - before;
end

function reset_peak ()
  % Linux: writing 5 to clear_refs resets the peak resident size.
  fid = fopen ('/proc/self/clear_refs', 'w');
  if (fid >= 0)
    fprintf (fid, '5');
    fclose (fid);
  end
end

function bytes = resident (field)
  status = fileread ('/proc/self/status');
  kb = regexp (status, [field ':\s*(\d+) kB'], 'tokens', 'once');
  bytes = str2double (kb{1}) * 1024;
end
