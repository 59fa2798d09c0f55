$(function () {
  $("#tabs").tabs();
  var rows = [["temperature", "21.5 \u00b0C"], ["humidity", "48 %"], ["uptime", "3 h"]];
  rows.forEach(function (r) {
    $("#sensors").append($("<tr>").append($("<td>").text(r[0]), $("<td>").text(r[1])));
  });
  $("#state").text("running").removeClass("label-default").addClass("label-success");
  $("body").attr("data-app", "ready");
});
