function hostile_pass (module, calls, varargin)
  % hostile_pass (module, calls, option, value, ...): calls the extension
  % module MODULE (mex/ or mex_vtk/) with hostile variants of its valid calls
  % and fails unless every call ends in a result or in an error raised
  % through the host's error call (a message "<module>: ..."; or Octave's
  % own "element number 1 (or: some elements) undefined in return list" when
  % the module printed its usage or a report and returned without an
  % output), and no call grows the process's resident memory by more than
  % the runaway limit (1 GiB).
  % Meant to run in an Octave of its own under an address-space cap
  % (scripts/with-address-cap), one module per process (a test script
  % hostile/<module>_hostile.m): each call's description is printed and
  % flushed before the call, so a call that ends the process (a crash, or a
  % hang stopped by the test's timeout) is the last line printed.
  %
  % CALLS: one row per valid call, {args, nout}: a cell of arguments and the
  % number of outputs to ask for. Each valid call must succeed. Then, per row:
  %   - each argument replaced in turn by every value hostile_values gives
  %     for it (other classes, empty, NaN and Inf, huge, tiny and negative
  %     values, its own values gone wrong, mismatched sizes);
  %   - for a structure argument (a mesh), each field replaced in turn by
  %     every value hostile_values gives for it, and each field removed;
  %   - every argument at once empty, NaN, -1 and 0;
  %   - every numeric scalar argument at once replaced by large sizes and
  %     huge values, and every whole-number scalar above 1 (a size or count)
  %     at once by large sizes (2^20, whose products wrap only together);
  %   - the first k arguments for every k below the count, one and two
  %     arguments more;
  %   - each of these asked for NOUT outputs and for 0, 1 and 2;
  %   - the valid call asked for every other output count up to NOUT + 2.
  % Options (name, value):
  %   'fixed', positions    arguments kept as given (a command name)
  %   'no_huge', positions  arguments whose huge and large values ask for a
  %                         long run that the caller is entitled to (an
  %                         iteration count that is not capped): not tried
  %   'no_large', positions sizes whose large value that still fits (2^20)
  %                         asks for a big answer or a long run that the
  %                         caller is entitled to (a grid dimension, a point
  %                         count): that value not tried there alone
  %   'extra', rows         further argument lists {args, nout} to try; they
  %                         may fail or succeed like the variants
  % Prints a summary line (calls, results, errors) and returns; the caller
  % prints PASS.
  opts = struct ('fixed', [], 'no_huge', [], 'no_large', [], 'extra', {{}});
  for k = 1:2:numel (varargin)
    if (! isfield (opts, varargin{k}))
      error ('hostile_pass: unknown option %s', varargin{k});
    end
    opts.(varargin{k}) = varargin{k + 1};
  end
  warning ('off', 'all');
  state = struct ('module', module, 'count', 0, 'results', 0, 'errors', 0, 'faults', {{}});

  for r = 1:rows (calls)
    args = calls{r, 1};
    nout = calls{r, 2};
    what = sprintf ('valid call %d', r);
    [ok, message, grown] = one_call (module, args, nout, what);
    if (! ok)
      error ('hostile_pass: the valid call %d of %s fails: %s', r, module, message);
    end
    state = check_growth (state, grown, what);
    cases = hostile_cases (args, opts);
    for c = 1:rows (cases)
      for n = unique ([nout, 0:2])
        state = attempt (state, cases{c, 2}, n, sprintf ('call %d, %s, %d outputs', r, cases{c, 1}, n));
      end
    end
    for n = setdiff (0:max (2, nout + 2), nout)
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

function cases = hostile_cases (args, opts)
  % The hostile argument lists of one valid call, as rows {label, args}.
  cases = cell (0, 2);
  free = setdiff (1:numel (args), opts.fixed);
  for p = free
    huge = ! any (opts.no_huge == p);
    large = ! any (opts.no_large == p);
    values = hostile_values (args{p}, huge, large);
    for v = 1:numel (values)
      changed = args;
      changed{p} = values(v).value;
      cases(end + 1, :) = {sprintf('argument %d <- %s', p, values(v).label), changed};
    end
    if (isstruct (args{p}) && isscalar (args{p}))
      names = fieldnames (args{p});
      for f = 1:numel (names)
        values = hostile_values (args{p}.(names{f}), huge, large);
        for v = 1:numel (values)
          changed = args;
          changed{p}.(names{f}) = values(v).value;
          cases(end + 1, :) = {sprintf('argument %d, field %s <- %s', p, names{f}, values(v).label), changed};
        end
        changed = args;
        changed{p} = rmfield (changed{p}, names{f});
        cases(end + 1, :) = {sprintf('argument %d without field %s', p, names{f}), changed};
      end
    end
  end

  % Together: values each argument may meet alone, and sizes that are each
  % fine but not all at once.
  if (numel (free) > 1)
    for value = {[], NaN, -1, 0}
      changed = args;
      changed(free) = value;
      cases(end + 1, :) = {sprintf('every argument <- %s', mat2str (value{1})), changed};
    end
  end
  sized = setdiff (free, opts.no_huge);
  scalars = sized(cellfun (@(a) isnumeric (a) && isscalar (a), args(sized)));
  if (numel (scalars) > 1)
    for big = [2^20, 2^21, 2^31, -2^31, 1e300]
      changed = args;
      changed(scalars) = {big};
      cases(end + 1, :) = {sprintf('every scalar argument <- %g', big), changed};
    end
  end
  counts = sized(cellfun (@(a) isnumeric (a) && isscalar (a) && isreal (a) && a > 1 && a == fix (a), args(sized)));
  if (! isempty (counts))
    for big = [2^20, 2^31, 2^53]
      if (big == 2^20 && isscalar (counts) && any (opts.no_large == counts))
        continue;  % that size alone, which the caller may ask for
      end
      changed = args;
      changed(counts) = {big};
      cases(end + 1, :) = {sprintf('every whole-number scalar above 1 <- %g', big), changed};
    end
  end

  for n = 0:numel (args) - 1
    cases(end + 1, :) = {sprintf('first %d arguments', n), args(1:n)};
  end
  for more = 1:2
    cases(end + 1, :) = {sprintf('%d arguments more', more), [args, repmat({1}, 1, more)]};
  end
end

function state = attempt (state, args, nout, what)
  state.count += 1;
  [ok, message, grown, printed] = one_call (state.module, args, nout, what);
  if (ok)
    state.results += 1;
  else
    state.errors += 1;
    % A module that prints its usage (or a report) and returns sets no
    % output: Octave's own error then, after a normal return.
    unset = printed && ! isempty (regexp (message, '^(element number 1|some elements) undefined in return list$', 'once'));
    if (! unset && ! strncmp (message, [state.module ': '], numel (state.module) + 2))
      state.faults{end + 1} = sprintf ('%s: an error not raised by the module: %s', what, message);
    end
  end
  state = check_growth (state, grown, what);
end

function state = check_growth (state, grown, what)
  limit = 1024 ^ 3;
  if (grown > limit)
    state.faults{end + 1} = sprintf ('%s: resident memory grew by %.1f GiB (runaway)', what, grown / 1024 ^ 3);
  end
end

function [ok, message, grown, printed] = one_call (module, args, nout, what)
  % The call as described, its printed text swallowed (PRINTED: whether it
  % printed any); grown is how far the resident memory's peak rose above its
  % level before the call.
  printf ('%s: %s\n', module, what);
  fflush (stdout);
  reset_peak ();
  before = resident ('VmRSS');
  message = '';
  outputs = cell (1, nout);
  ok = false;
  % The error is caught inside evalc, which keeps what the call printed.
  text = evalc (['try, [outputs{:}] = feval(module, args{:}); ok = true; ' ...
                 'catch err, message = err.message; end']);
  grown = resident ('VmHWM') - before;
  printed = ! isempty (text);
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
