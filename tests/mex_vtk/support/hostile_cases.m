function cases = hostile_cases (valid)
  % cases = hostile_cases (valid): hostile argument lists built from a valid
  % call's arguments (a cell array), as an n x 2 cell array of {label, args}:
  %   - no arguments, each shorter list, and one argument too many;
  %   - every argument at once empty, NaN, -1 or 0, and every whole-number
  %     scalar above 1 at once at 2^20, 2^31 or 2^53 (sizes each fine alone);
  %   - each argument replaced in turn by other classes, empty, NaN/Inf,
  %     huge and negative values and sizes, and values of its own class and
  %     shape gone wrong (NaN-, Inf-, huge- and negative-filled, transposed,
  %     one element, doubled in length, a row or column short, dimensions
  %     reversed);
  %   - for a structure argument, each field replaced by those values, and
  %     each field removed.
  % The list depends only on `valid`, so that a driver can rebuild it in
  % another process and name a case by its number.
  cases = {'no arguments', {}};
  for n = 1:numel (valid) - 1
    cases(end + 1, :) = {sprintf('the first %d arguments', n), valid(1:n)};
  end
  cases(end + 1, :) = {'one argument too many', [valid, {1}]};
  % Together: sizes that are each fine but not all at once.
  for value = {[], NaN, -1, 0}
    cases(end + 1, :) = {sprintf('every argument %s', disp_value (value{1})), repmat(value, 1, numel (valid))};
  end
  counts = cellfun (@(a) isnumeric (a) && isscalar (a) && isreal (a) && a > 1 && a == fix (a), valid);
  if (any (counts))
    for value = {2^20, 2^31, 2^53}
      args = valid;
      args(counts) = {value{1}};
      cases(end + 1, :) = {sprintf('every whole-number scalar above 1 at %s', disp_value (value{1})), args};
    end
  end
  for k = 1:numel (valid)
    values = hostile_values (valid{k});
    for j = 1:rows (values)
      args = valid;
      args{k} = values{j, 2};
      cases(end + 1, :) = {sprintf('argument %d: %s', k, values{j, 1}), args};
    end
    if (isstruct (valid{k}) && numel (valid{k}) == 1)
      names = fieldnames (valid{k});
      for f = 1:numel (names)
        field_values = hostile_values (valid{k}.(names{f}));
        for j = 1:rows (field_values)
          args = valid;
          args{k}.(names{f}) = field_values{j, 2};
          cases(end + 1, :) = {sprintf('argument %d, field %s: %s', k, names{f}, field_values{j, 1}), args};
        end
        args = valid;
        args{k} = rmfield (args{k}, names{f});
        cases(end + 1, :) = {sprintf('argument %d without field %s', k, names{f}), args};
      end
    end
  end
end

function text = disp_value (v)
  text = strtrim (disp (v));
  if (isempty (v))
    text = '[]';
  end
end

function values = hostile_values (v)
  % Values to put where v stood: fixed ones, then v's own gone wrong.
  values = {
    'empty double',        []
    'empty 0 x 3',         zeros(0, 3)
    'empty 3 x 0',         zeros(3, 0)
    'char',                'abc'
    'cell',                {1, 2}
    'structure',           struct('a', 1)
    'function handle',     @sin
    'logical true',        true
    'int8 scalar',         int8(-7)
    'uint8 matrix',        uint8(magic(4))
    'NaN',                 NaN
    'Inf',                 Inf
    '-Inf',                -Inf
    '-1',                  -1
    '0',                   0
    '1e300',               1e300
    '2^31',                2^31
    '2^53',                2^53
    'int32 huge triple',   int32([1 1 1] * 2^31)
    'int32 negative triple', int32([-1 -1 -1])
    'int32 2^20 triple',   int32([1 1 1] * 2^20)
    'double 2^20 triple',  [1 1 1] * 2^20
    '2^20',                2^20
    'complex scalar',      1 + 2i
  };
  if (isnumeric (v) || islogical (v))
    d = double (v);
    own = {
      'as single',           single(d)
      'as int32',            int32(d)
      'as uint8',            uint8(d)
      'as logical',          d != 0
      'as complex',          complex(d, ones(size(d)))
      'NaN-filled',          NaN(size(d))
      'Inf-filled',          Inf(size(d))
      'huge-filled',         1e300 * ones(size(d))
      'negative',            -abs(d) - 1
      'dimensions reversed', permute(d, ndims (d):-1:1)
      'its first element',   d(1:min(1, numel (d)))
      'doubled in length',   [d, d]
      'one row short',       d(1:end-1, :)
      'one column short',    d(:, 1:end-1)
    };
    if (ndims (d) == 2)
      own(end + 1, :) = {'as sparse', sparse(d)};
    end
    if (isinteger (v))
      own(end + 1, :) = {'its class at its maximum', intmax(class (v)) * ones(size(v), class (v))};
      own(end + 1, :) = {'its class at its minimum', intmin(class (v)) * ones(size(v), class (v))};
    end
    values = [values; own];
  elseif (isstruct (v))
    values = [values; {'structure array of two', [v; v]; 'structure without fields', struct()}];
  end
end
