// What every panel does alike: read and check its fields, show a message beside a
// bad one, list the warnings, fill a table, offer a csv download.

// Rows put in the page's table; the csv always has them all.
const TABLE_ROWS_SHOWN = 2000;

// fields: {key: [input, check]}; gives {values} or {errors} with each field's
// message beside it (and none beside a good one).
export function readFields(fields) {
  const values = {};
  let bad = false;
  for (const [key, [input, check]] of Object.entries(fields)) {
    const result = check(input.value);
    const message = document.getElementById(input.getAttribute('aria-describedby'));
    if (result.error) {
      bad = true;
      message.textContent = result.error;
      input.setAttribute('aria-invalid', 'true');
    } else {
      message.textContent = '';
      input.removeAttribute('aria-invalid');
      values[key] = result.value;
    }
  }
  return bad ? null : values;
}

// A message beside a field that passed its own check but not one across fields.
export function markBad(input, message) {
  document.getElementById(input.getAttribute('aria-describedby')).textContent = message;
  input.setAttribute('aria-invalid', 'true');
}

// Lengths beyond those a horn has (1 µm to 100 m, model.lengthFault), each marked
// beside its field as the command line words it; whether any was.
// lengths: [[input, value, bounds], ...].
export function markLengthFaults(model, unit, lengths) {
  let bad = false;
  for (const [input, value, bounds] of lengths) {
    const reason = model.lengthFault(value, unit, bounds);
    if (reason) {
      markBad(input, `${reason}, got ${JSON.stringify(input.value)}`);
      bad = true;
    }
  }
  return bad;
}

export function showWarnings(list, texts) {
  list.replaceChildren(...texts.map((text) => {
    const item = document.createElement('li');
    item.textContent = text;
    return item;
  }));
}

function cell(tag, text) {
  const c = document.createElement(tag);
  c.textContent = text;
  return c;
}

// columns: [{head, text(i)} or {head, node(i), className}]; an empty table when
// rows is 0. rowClass(i) names a class for row i ('' for none).
export function fillTable(table, columns, rows, rowClass = () => '') {
  const head = document.createElement('thead');
  head.append(document.createElement('tr'));
  head.firstChild.append(...columns.map((c) => {
    const th = cell('th', c.head);
    th.scope = 'col';
    return th;
  }));
  const body = document.createElement('tbody');
  const shown = Math.min(rows, TABLE_ROWS_SHOWN);
  for (let i = 0; i < shown; i++) {
    const tr = document.createElement('tr');
    const name = rowClass(i);
    if (name) tr.className = name;
    for (const c of columns) {
      if (c.node) {
        const td = document.createElement('td');
        if (c.className) td.className = c.className;
        td.append(c.node(i));
        tr.append(td);
      } else {
        tr.append(cell('td', c.text(i)));
      }
    }
    body.append(tr);
  }
  table.replaceChildren(head, body);
  if (rows > shown) {
    const caption = document.createElement('caption');
    caption.textContent = `The first ${shown} of ${rows} rows; the csv has them all.`;
    table.prepend(caption);
  }
}

// The button downloads what make() gives then ({name, text}, and a type other
// than csv); disabled with nothing to give.
export function offerCsv(button, make) {
  button.onclick = () => {
    const { name, text, type } = make();
    const url = URL.createObjectURL(new Blob([text], { type: type ?? 'text/csv' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  };
  button.disabled = false;
}

export function withdrawCsv(button) {
  button.onclick = null;
  button.disabled = true;
}
